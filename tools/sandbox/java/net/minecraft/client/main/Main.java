package net.minecraft.client.main;

import java.io.File;
import java.lang.management.ManagementFactory;
import java.util.List;

/**
 * The sandbox's stand-in for the game: it proves that the launcher started it the way the real game
 * is started (main class, class path, game folder, arguments), reports what it got on standard output
 * (which the launcher writes to the launch log), stays up for a few seconds like a game would, and
 * exits 0. Secrets are reported by their length only, so the launch log never holds them.
 */
public final class Main {
    private Main() {}

    public static void main(String[] args) throws InterruptedException {
        System.out.println("[sandbox-game] started: " + Main.class.getName());
        System.out.println("[sandbox-game] working folder: " + new File("").getAbsolutePath());
        List<String> jvm = ManagementFactory.getRuntimeMXBean().getInputArguments();
        for (String option : jvm) System.out.println("[sandbox-game] jvm: " + redact(option));
        for (int i = 0; i < args.length; i++) {
            String value = args[i];
            if (i > 0 && args[i - 1].equals("--accessToken")) value = hidden(value);
            System.out.println("[sandbox-game] arg: " + value);
        }
        for (String property : new String[] {"kavrelgames.destination", "kavrelgames.activityFile",
                 "minecraft.api.session.host", "minecraft.api.services.host"}) {
            String value = System.getProperty(property);
            if (value != null) System.out.println("[sandbox-game] property: " + property + "=" + value);
        }
        String lease = System.getProperty("kavrelgames.modLease");
        if (lease != null) System.out.println("[sandbox-game] property: kavrelgames.modLease=" + hidden(lease));

        String gameDir = valueAfter(args, "--gameDir");
        if (gameDir == null || !new File(gameDir).isDirectory()) {
            System.out.println("[sandbox-game] no game folder given");
            System.exit(3);
        }
        double seconds = 3;
        String configured = System.getenv("KAVREL_SANDBOX_GAME_SECONDS");
        if (configured != null) {
            try {
                seconds = Double.parseDouble(configured);
            } catch (NumberFormatException ignored) {
                // A malformed value keeps the default; the sandbox is a development tool.
            }
        }
        Thread.sleep((long) (Math.max(0, seconds) * 1000));
        System.out.println("[sandbox-game] stopping after " + seconds + " s");
        System.exit(0);
    }

    private static String valueAfter(String[] args, String name) {
        for (int i = 0; i + 1 < args.length; i++)
            if (args[i].equals(name)) return args[i + 1];
        return null;
    }

    private static String hidden(String secret) {
        return "[" + secret.length() + " characters]";
    }

    private static String redact(String option) {
        String lease = "-Dkavrelgames.modLease=";
        if (option.startsWith(lease)) return lease + hidden(option.substring(lease.length()));
        return option;
    }
}
