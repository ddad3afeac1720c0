import com.google.gson.JsonObject;

import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;

/** The game process of one personal start: its output in the profile's log, "personal-start" once it runs, the outcome when it ends. */
final class GameRun {
    static final String LOG = "personal-game.log";
    static final int TAIL_LINES = 5;

    private final Events events;
    private final Profile profile;
    private final Request request;

    GameRun(Events events, Profile profile, Request request) {
        this.events = events;
        this.profile = profile;
        this.request = request;
    }

    void play(List<String> command) throws EngineException, InterruptedException {
        Path log = profile.folder.resolve(LOG);
        ProcessBuilder builder = new ProcessBuilder(command).directory(profile.folder.toFile())
                .redirectErrorStream(true).redirectOutput(log.toFile()).redirectInput(ProcessBuilder.Redirect.PIPE);
        Process game;
        try {
            game = builder.start();
            game.getOutputStream().close();
        } catch (IOException error) {
            throw new EngineException("Не удалось запустить игру: " + error.getMessage() + ".");
        }
        long started = System.nanoTime();
        JsonObject start = Events.kind("personal-start");
        start.addProperty("name", request.name);
        start.addProperty("pid", game.pid());
        events.send(start);

        int status = game.waitFor();
        long seconds = (System.nanoTime() - started) / 1_000_000_000L;
        if (status != 0) throw new EngineException(crashMessage(status, log));
        JsonObject end = Events.kind("personal-end");
        end.addProperty("name", request.name);
        end.addProperty("seconds", seconds);
        events.send(end);
    }

    /** The crash text: the exit status and the last lines of the game's log, so the player sees why. */
    static String crashMessage(int status, Path log) {
        List<String> tail = new ArrayList<>();
        try {
            for (String line : Files.readAllLines(log, StandardCharsets.UTF_8))
                if (!line.isBlank()) tail.add(line.strip());
        } catch (IOException | java.io.UncheckedIOException error) {
            // An unreadable log still leaves the status to report.
        }
        tail = tail.subList(Math.max(0, tail.size() - TAIL_LINES), tail.size());
        String text = "Игра завершилась с ошибкой (код " + status + ").";
        if (tail.isEmpty()) return text + " Журнал " + LOG + " пуст.";
        return text + " Последние строки журнала " + LOG + ": " + String.join(" / ", tail);
    }
}
