import com.google.gson.JsonArray;
import com.google.gson.JsonObject;
import com.google.gson.JsonParser;

import java.io.ByteArrayInputStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.Map;

/** The engine's own tests, without a test framework: each check names itself; the last line counts. */
public final class EngineTest {
    private static int passed;
    private static final List<String> failures = new ArrayList<>();
    private static final List<Path> scratch = new ArrayList<>();

    private EngineTest() {}

    public static void main(String[] arguments) throws Exception {
        requests();
        storeAddresses();
        versionRules();
        profiles();
        crashText();
        for (Path folder : scratch) GameStore.deleteTree(folder);
        for (String failure : failures) System.out.println("FAILED: " + failure);
        System.out.println(passed + " passed, " + failures.size() + " failed");
        System.exit(failures.isEmpty() ? 0 : 1);
    }

    static void check(boolean condition, String what) {
        if (condition) passed++;
        else failures.add(what);
    }

    static <T> void same(T expected, T actual, String what) {
        check(expected == null ? actual == null : expected.equals(actual), what + ": expected " + expected + ", got " + actual);
    }

    /** The refusal's text, or null when `action` succeeds. */
    static String refusal(ThrowingAction action) {
        try {
            action.run();
            return null;
        } catch (EngineException refused) {
            return refused.getMessage();
        } catch (Exception other) {
            return "unexpected " + other;
        }
    }

    /** A scratch folder removed when the tests end. */
    static Path temporary(String prefix) throws java.io.IOException {
        Path folder = Files.createTempDirectory(prefix);
        scratch.add(folder);
        return folder;
    }

    interface ThrowingAction {
        void run() throws Exception;
    }

    static String request(String name, String extra) {
        return "{\"name\":" + new com.google.gson.JsonPrimitive(name) + ",\"version\":\"1.20.1\"" + extra + "}";
    }

    static void requests() throws Exception {
        for (String good : List.of("Мой мир", "a", "x".repeat(64), "Сборка (копия) №2"))
            same(null, refusal(() -> Request.parse(request(good, ""))), "name accepted: " + good);
        for (String bad : List.of("", ".", "..", ".hidden", "a/b", "a\\b", "x".repeat(65), " lead", "tail ", "a\u0001b", "c:d"))
            same(Request.BAD_NAME, refusal(() -> Request.parse(request(bad, ""))), "name refused: " + bad);

        String hash = "a".repeat(64);
        Map<String, String> refused = Map.of(
                ",\"loader\":\"forge\"", "Неизвестный загрузчик: forge.",
                ",\"loader\":\"fabric\"", "Укажи версию Fabric.",
                ",\"mods\":[\"" + hash.toUpperCase() + "\"]", Request.BAD_REQUEST,
                ",\"mods\":[{\"sha256\":\"" + hash + "\",\"file\":\"../x.jar\"}]", Request.BAD_REQUEST,
                ",\"mods\":[{\"sha256\":\"" + hash + "\",\"file\":\"x.zip\"}]", Request.BAD_REQUEST,
                ",\"memory\":100", Request.BAD_REQUEST,
                ",\"memory\":2048.5", Request.BAD_REQUEST,
                ",\"width\":\"800\"", Request.BAD_REQUEST);
        for (Map.Entry<String, String> entry : refused.entrySet())
            same(entry.getValue(), refusal(() -> Request.parse(request("n", entry.getKey()))), "request refused: " + entry.getKey());
        same("Версия Minecraft не указана.", refusal(() -> Request.parse("{\"name\":\"n\"}")), "version required");
        same(Request.BAD_REQUEST, refusal(() -> Request.parse("[1]")), "request must be an object");
        same(Request.BAD_REQUEST, refusal(() -> Request.parse("{")), "request must be JSON");

        Request full = Request.parse(request("n", ",\"loader\":\"fabric\",\"loaderVersion\":\"0.16.5\",\"memory\":3072,"
                + "\"width\":1600,\"height\":900,\"mods\":[\"" + hash + "\",{\"sha256\":\"" + hash + "\",\"file\":\"m.jar\"}]"));
        same(List.of(new Request.Mod(hash, hash + ".jar"), new Request.Mod(hash, "m.jar")), full.mods, "mods read");
        same(3072, full.memory, "memory read");
        same(900, full.height, "height read");

        byte[] big = new byte[Engine.REQUEST_LIMIT + 1];
        same(Request.BAD_REQUEST, refusal(() -> Engine.readRequest(new ByteArrayInputStream(big))), "request over the limit");
        same(null, refusal(() -> Engine.readRequest(new ByteArrayInputStream(new byte[Engine.REQUEST_LIMIT]))), "request at the limit");
    }

    static void storeAddresses() throws Exception {
        Path folder = temporary("engine-stores");
        Path file = folder.resolve("stores.json");
        Files.writeString(file, "{\"versionManifest\":\"https://meta.example/m.json\",\"assets\":\"https://assets.example\","
                + "\"fabricMeta\":\"https://fabric.example/\",\"hosts\":[\"meta.example\",\"assets.example:8443\"]}");
        Stores stores = Stores.read(file);
        same(null, refusal(() -> stores.allowed("https://meta.example/v1/a.json")), "listed host");
        same(null, refusal(() -> stores.allowed("https://assets.example:8443/ab/abc")), "listed host and port");
        for (String address : List.of("http://meta.example/a", "https://other.example/a", "https://assets.example/ab",
                "https://meta.example.evil/a", "https://user@meta.example/a", "file:///etc/passwd"))
            check(refusal(() -> stores.allowed(address)) != null, "address refused: " + address);
        same("https://fabric.example/v2/versions/loader/1.20.1/0.16.5/profile/json", stores.fabricProfile("1.20.1", "0.16.5"),
                "Fabric profile address");
        Files.writeString(file, "{\"hosts\":[]}");
        same("Список хранилищ движка повреждён.", refusal(() -> Stores.read(file)), "incomplete store list");
    }

    static void versionRules() throws Exception {
        same("net/fabricmc/fabric-loader/0.16.5/fabric-loader-0.16.5.jar", Version.mavenPath("net.fabricmc:fabric-loader:0.16.5"), "maven path");
        same("org/lwjgl/lwjgl/3.3.1/lwjgl-3.3.1-natives-macos.jar", Version.mavenPath("org.lwjgl:lwjgl:3.3.1:natives-macos"), "maven path with classifier");
        for (String bad : List.of("a:b", "a:b:c:d:e", "a:..:1", "a:b/c:1", "a::1"))
            same(null, Version.mavenPath(bad), "maven name refused: " + bad);

        String os = Version.Rules.osName();
        String other = os.equals("windows") ? "linux" : "windows";
        JsonArray onlyHere = JsonParser.parseString("[{\"action\":\"allow\",\"os\":{\"name\":\"" + os + "\"}}]").getAsJsonArray();
        JsonArray onlyElsewhere = JsonParser.parseString("[{\"action\":\"allow\",\"os\":{\"name\":\"" + other + "\"}}]").getAsJsonArray();
        JsonArray notHere = JsonParser.parseString("[{\"action\":\"allow\"},{\"action\":\"disallow\",\"os\":{\"name\":\"" + os + "\"}}]").getAsJsonArray();
        JsonArray resolution = JsonParser.parseString("[{\"action\":\"allow\",\"features\":{\"has_custom_resolution\":true}}]").getAsJsonArray();
        JsonArray demo = JsonParser.parseString("[{\"action\":\"allow\",\"features\":{\"is_demo_user\":true}}]").getAsJsonArray();
        check(Version.Rules.allow(null), "no rules allow");
        check(Version.Rules.allow(onlyHere), "this system allowed");
        check(!Version.Rules.allow(onlyElsewhere), "another system not allowed");
        check(!Version.Rules.allow(notHere), "a later disallow wins");
        check(Version.Rules.allow(resolution), "custom resolution offered");
        check(!Version.Rules.allow(demo), "demo not offered");

        same("--width 854 ${unknown}", Version.substitute("--width ${resolution_width} ${unknown}", Map.of("resolution_width", "854")),
                "placeholders replaced, unknown ones kept");
        same("a$1\\b", Version.substitute("${x}", Map.of("x", "a$1\\b")), "values taken literally");

        JsonObject noDigest = JsonParser.parseString("{\"id\":\"1.20.1\",\"mainClass\":\"M\",\"libraries\":[{\"name\":\"a:b:1\","
                + "\"downloads\":{\"artifact\":{\"path\":\"a/b/1/b-1.jar\",\"url\":\"https://x/a.jar\"}}}],"
                + "\"downloads\":{\"client\":{\"url\":\"https://x/c.jar\",\"sha1\":\"" + "0".repeat(40) + "\"}},"
                + "\"assetIndex\":{\"id\":\"5\",\"url\":\"https://x/5.json\",\"sha1\":\"" + "1".repeat(40) + "\"}}").getAsJsonObject();
        same(GameStore.BAD_DOCUMENT, refusal(() -> new Version(noDigest).files(null)), "a library without a SHA-1 is refused");
        JsonObject escaping = noDigest.deepCopy();
        escaping.getAsJsonArray("libraries").get(0).getAsJsonObject().getAsJsonObject("downloads").getAsJsonObject("artifact")
                .addProperty("sha1", "2".repeat(40));
        escaping.getAsJsonArray("libraries").get(0).getAsJsonObject().getAsJsonObject("downloads").getAsJsonObject("artifact")
                .addProperty("path", "../../outside.jar");
        same(GameStore.BAD_DOCUMENT, refusal(() -> new Version(escaping).files(null)), "a library path leaving the store is refused");
    }

    static void profiles() throws Exception {
        Path personal = temporary("engine-personal");
        String alpha = "a".repeat(64);
        String beta = "b".repeat(64);
        Files.createDirectories(personal.resolve("cache/local"));
        Files.writeString(personal.resolve("cache/local/" + alpha + ".jar"), "alpha");
        Files.writeString(personal.resolve("cache/local/" + beta + ".jar"), "beta");
        Path mods = personal.resolve("profiles/Мир/mods");
        Files.createDirectories(mods);
        Files.writeString(mods.resolve("old.jar"), "left from before");
        Files.writeString(mods.resolve("notes.txt"), "the player's own");

        Request request = Request.parse(request("Мир", ",\"mods\":[{\"sha256\":\"" + alpha + "\",\"file\":\"alpha.jar\"},\"" + beta + "\"]"));
        Profile profile = Profile.layOut(personal, request);
        same(personal.resolve("profiles/Мир"), profile.folder, "profile folder");
        same("alpha", Files.readString(mods.resolve("alpha.jar")), "mod placed under its name");
        same("beta", Files.readString(mods.resolve(beta + ".jar")), "mod placed under its digest");
        check(!Files.exists(mods.resolve("old.jar")), "a jar not requested is taken out");
        check(Files.exists(mods.resolve("notes.txt")), "other files stay");

        Request missing = Request.parse(request("Мир", ",\"mods\":[{\"sha256\":\"" + "c".repeat(64) + "\",\"file\":\"gamma.jar\"}]"));
        same("Мод gamma.jar не найден. Добавь его снова.", refusal(() -> Profile.layOut(personal, missing)), "missing mod");
        check(Files.exists(mods.resolve("alpha.jar")), "a refused start changes no mods");
    }

    static void crashText() throws Exception {
        Path log = temporary("engine-game").resolve("personal-game.log");
        Files.writeString(log, "one\ntwo\n\nthree\nfour\nfive\nsix\n  Exception in thread \"main\"  \n", StandardCharsets.UTF_8);
        same("Игра завершилась с ошибкой (код 1). Последние строки журнала personal-game.log: three / four / five / six / "
                + "Exception in thread \"main\"", GameRun.crashMessage(1, log), "crash names the last lines");
        Files.writeString(log, "");
        same("Игра завершилась с ошибкой (код 134). Журнал personal-game.log пуст.", GameRun.crashMessage(134, log), "crash with an empty log");
    }
}
