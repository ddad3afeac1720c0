package games.kavrel.activity;

import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.AtomicMoveNotSupportedException;
import java.nio.file.Files;
import java.nio.file.NoSuchFileException;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.nio.file.StandardCopyOption;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;
import java.util.UUID;
import java.util.regex.Matcher;
import java.util.regex.Pattern;

/**
 * Play time per server in the ledger the launcher reads: ASCII lines "server=seconds" in the file
 * named by the system property "kavrelgames.activityFile". The launcher shows the totals; the game
 * side only ever adds to them.
 */
public final class ActivityLedger {
    public static final String LEDGER_PROPERTY = "kavrelgames.activityFile";

    // Keys the launcher reports are short lower-case words; anything else could break a line.
    private static final Pattern SERVER_KEY = Pattern.compile("[a-z0-9-]{1,32}");
    private static final Pattern ENTRY = Pattern.compile("([a-z0-9-]{1,32})=([0-9]{1,19})");

    private ActivityLedger() {}

    /** The ledger the launcher named, or null when the game was started without one. */
    public static Path ledger() {
        String name = System.getProperty(LEDGER_PROPERTY);
        return name == null || name.isEmpty() ? null : Paths.get(name);
    }

    /**
     * Adds play seconds to a server's total. Never throws: losing a few minutes of statistics is
     * better than disturbing the game.
     */
    public static synchronized boolean record(String server, long seconds) {
        Path ledger = ledger();
        if (ledger == null || server == null || !SERVER_KEY.matcher(server).matches() || seconds < 1) {
            return false;
        }
        try {
            Map<String, Long> totals = read(ledger);
            long total = totals.getOrDefault(server, 0L);
            totals.put(server, total > Long.MAX_VALUE - seconds ? Long.MAX_VALUE : total + seconds);
            write(ledger, totals);
            return true;
        } catch (IOException | RuntimeException failure) {
            return false;
        }
    }

    /** Counts the time from now until the game ends as play time on `server`. */
    public static void trackUntilExit(String server) {
        final long started = System.nanoTime();
        Runtime.getRuntime().addShutdownHook(new Thread(
            () -> record(server, (System.nanoTime() - started) / 1_000_000_000L), "kavrelgames-activity"));
    }

    private static Map<String, Long> read(Path ledger) throws IOException {
        Map<String, Long> totals = new LinkedHashMap<>();
        List<String> lines;
        try {
            lines = Files.readAllLines(ledger, StandardCharsets.US_ASCII);
        } catch (NoSuchFileException absent) {
            return totals;
        }
        for (String line : lines) {
            Matcher entry = ENTRY.matcher(line.trim());
            if (!entry.matches()) continue;
            try {
                totals.put(entry.group(1), Long.parseLong(entry.group(2)));
            } catch (NumberFormatException tooLarge) {
                totals.put(entry.group(1), Long.MAX_VALUE);
            }
        }
        return totals;
    }

    // Through a hidden file beside the ledger and a rename, so the launcher never reads half a file.
    private static void write(Path ledger, Map<String, Long> totals) throws IOException {
        StringBuilder text = new StringBuilder();
        for (Map.Entry<String, Long> entry : totals.entrySet()) {
            text.append(entry.getKey()).append('=').append(entry.getValue()).append('\n');
        }
        Path folder = ledger.toAbsolutePath().getParent();
        Path temporary = folder.resolve("." + UUID.randomUUID() + ".part");
        try {
            Files.write(temporary, text.toString().getBytes(StandardCharsets.US_ASCII));
            try {
                Files.move(temporary, ledger, StandardCopyOption.ATOMIC_MOVE);
            } catch (AtomicMoveNotSupportedException notAtomic) {
                Files.move(temporary, ledger, StandardCopyOption.REPLACE_EXISTING);
            }
        } finally {
            Files.deleteIfExists(temporary);
        }
    }

    /** "server seconds": adds to the ledger from the command line (support tools and tests). */
    public static void main(String[] arguments) {
        if (arguments.length != 2) {
            System.err.println("usage: ActivityLedger <server> <seconds>");
            System.exit(2);
        }
        long seconds;
        try {
            seconds = Long.parseLong(arguments[1]);
        } catch (NumberFormatException notNumber) {
            seconds = 0;
        }
        System.exit(record(arguments[0], seconds) ? 0 : 1);
    }
}
