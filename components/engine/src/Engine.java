import java.io.FileDescriptor;
import java.io.FileOutputStream;
import java.io.IOException;
import java.io.PrintStream;
import java.io.InputStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;

/**
 * The personal engine: reads one start request on standard input, lays out the instance's profile,
 * brings the Minecraft version's files into place and plays the game with the Java it was given.
 * Everything the launcher must know arrives on standard output as one JSON object per line.
 *
 * <p>Arguments: the game's java executable, the personal folder, the player's Prism Launcher folder.
 */
public final class Engine {
    static final int REQUEST_LIMIT = 131_072;

    private Engine() {}

    public static void main(String[] arguments) {
        // UTF-8 whatever the platform's default: the launcher reads the lines as JSON bytes.
        Events events = new Events(new PrintStream(new FileOutputStream(FileDescriptor.out), true, StandardCharsets.UTF_8));
        try {
            if (arguments.length != 3) throw new EngineException("Движок запущен с неверными аргументами.");
            Path gameJava = Path.of(arguments[0]);
            Path personal = Path.of(arguments[1]);
            Path prism = Path.of(arguments[2]);
            Request request = Request.parse(readRequest(System.in));
            Stores stores = Stores.read(shippedFolder().resolve("stores.json"));
            stores.resolveLoopbackNames(personal);
            new Engine.Start(events, stores, personal, prism, gameJava, request).run();
        } catch (EngineException refusal) {
            events.error(refusal.getMessage());
        } catch (Exception unexpected) {
            unexpected.printStackTrace();
            events.error("Движок остановился из-за внутренней ошибки: " + unexpected + ".");
        }
        System.out.flush();
    }

    static String readRequest(InputStream input) throws IOException, EngineException {
        byte[] bytes = input.readNBytes(REQUEST_LIMIT + 1);
        if (bytes.length > REQUEST_LIMIT) throw new EngineException(Request.BAD_REQUEST);
        return new String(bytes, StandardCharsets.UTF_8);
    }

    /** The folder the engine's jar was started from: "Runtime/personal" of the launcher's resources. */
    static Path shippedFolder() throws EngineException {
        try {
            Path jar = Path.of(Engine.class.getProtectionDomain().getCodeSource().getLocation().toURI());
            return Files.isDirectory(jar) ? jar : jar.getParent();
        } catch (Exception error) {
            throw new EngineException("Не найдена папка движка.");
        }
    }

    /** One start, from the request to the game's end. */
    static final class Start {
        private final Events events;
        private final Stores stores;
        private final Path personal;
        private final Path prism;
        private final Path gameJava;
        private final Request request;

        Start(Events events, Stores stores, Path personal, Path prism, Path gameJava, Request request) {
            this.events = events;
            this.stores = stores;
            this.personal = personal;
            this.prism = prism;
            this.gameJava = gameJava;
            this.request = request;
        }

        void run() throws Exception {
            Profile profile = Profile.layOut(personal, request);
            events.progress("Готовим профиль «" + request.name + "»…", 0.05);

            Fetcher fetcher = new Fetcher(stores);
            GameStore store = new GameStore(personal.resolve("minecraft"), prism, fetcher, events, stores);
            Version version = store.version(request.version);
            if (request.loader.equals("fabric")) {
                events.progress("Читаем профиль Fabric " + request.loaderVersion + "…", 0.09);
                version = version.withLoader(store.fabricProfile(request.version, request.loaderVersion));
            }
            // The asset index is among the version's files; its objects are known once it is in place.
            store.provide(version.files(store), 0.1, 0.5);
            store.provide(store.assetFiles(version), 0.5, 0.9);
            Path natives = store.unpackNatives(version, profile.folder.resolve("natives"));

            events.progress("Запускаем Minecraft " + request.version + "…", 0.95);
            List<String> command = new ArrayList<>();
            command.add(gameJava.toString());
            command.addAll(version.commandLine(store, profile, natives, request));
            new GameRun(events, profile, request).play(command);
        }
    }
}
