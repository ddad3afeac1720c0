package games.kavrel.orvanta;

import java.lang.instrument.Instrumentation;

/**
 * The Belqar pack's start-up agent. It runs before the game's main class and says so in the launch
 * log, which is how a support request tells a launcher start from a start by other means. It changes
 * nothing in the game.
 */
public final class StartupAgent {
    static final String ANNOUNCEMENT = "[Kavrel Games] orvanta-startup active";

    private StartupAgent() {}

    public static void premain(String arguments, Instrumentation instrumentation) {
        try {
            System.out.println(ANNOUNCEMENT);
            System.out.flush();
        } catch (Throwable ignored) {
            // An agent that throws stops the JVM; a missing log line must never cost the player a start.
        }
    }
}
