import com.google.gson.JsonArray;
import com.google.gson.JsonElement;
import com.google.gson.JsonObject;

import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.Locale;
import java.util.Map;
import java.util.UUID;
import java.util.regex.Matcher;
import java.util.regex.Pattern;

/**
 * A Minecraft version document (libraries, client, asset index, arguments), optionally with a Fabric
 * loader profile laid over it: the loader's libraries come first on the class path, its main class and
 * arguments are added.
 */
final class Version {
    /** A file of the game store: where it comes from, where it goes under the store, its SHA-1 and size. */
    record File(String url, String path, String sha1, long size, String prismPath) {}

    final String id;
    final JsonObject document;
    private final List<JsonObject> loaderLibraries = new ArrayList<>();
    private String mainClass;
    private final List<JsonElement> extraJvm = new ArrayList<>();
    private final List<JsonElement> extraGame = new ArrayList<>();

    Version(JsonObject document) throws EngineException {
        this.document = document;
        this.id = string(document, "id");
        this.mainClass = string(document, "mainClass");
        if (id == null || mainClass == null) throw new EngineException(GameStore.BAD_DOCUMENT);
    }

    Version withLoader(JsonObject profile) throws EngineException {
        String main = string(profile, "mainClass");
        JsonElement libraries = profile.get("libraries");
        if (main == null || libraries == null || !libraries.isJsonArray()) throw new EngineException(GameStore.BAD_DOCUMENT);
        mainClass = main;
        for (JsonElement library : libraries.getAsJsonArray())
            if (library.isJsonObject()) loaderLibraries.add(library.getAsJsonObject());
        JsonObject arguments = profile.has("arguments") && profile.get("arguments").isJsonObject()
                ? profile.getAsJsonObject("arguments") : new JsonObject();
        if (arguments.has("jvm")) arguments.getAsJsonArray("jvm").forEach(extraJvm::add);
        if (arguments.has("game")) arguments.getAsJsonArray("game").forEach(extraGame::add);
        return this;
    }

    String assetIndexId() {
        JsonObject index = document.getAsJsonObject("assetIndex");
        return index == null ? "legacy" : string(index, "id");
    }

    /** Libraries (loader first), their natives for this system, the client jar and the asset index. */
    List<File> files(GameStore store) throws EngineException {
        List<File> files = new ArrayList<>();
        for (JsonObject library : loaderLibraries) files.add(loaderFile(library));
        for (JsonObject library : libraries()) {
            JsonObject downloads = library.getAsJsonObject("downloads");
            if (downloads == null) throw new EngineException(GameStore.BAD_DOCUMENT);
            if (downloads.has("artifact")) files.add(artifact(downloads.getAsJsonObject("artifact")));
            String natives = nativesClassifier(library);
            if (natives != null) {
                JsonObject classifiers = downloads.getAsJsonObject("classifiers");
                if (classifiers == null || !classifiers.has(natives)) throw new EngineException(GameStore.BAD_DOCUMENT);
                files.add(artifact(classifiers.getAsJsonObject(natives)));
            }
        }
        files.add(client());
        JsonObject index = document.getAsJsonObject("assetIndex");
        if (index == null) throw new EngineException(GameStore.BAD_DOCUMENT);
        String indexPath = "assets/indexes/" + assetIndexId() + ".json";
        files.add(new File(string(index, "url"), indexPath, sha1(index), size(index), indexPath));
        return files;
    }

    File client() throws EngineException {
        JsonObject downloads = document.getAsJsonObject("downloads");
        JsonObject client = downloads == null ? null : downloads.getAsJsonObject("client");
        if (client == null) throw new EngineException(GameStore.BAD_DOCUMENT);
        return new File(string(client, "url"), "versions/" + id + "/" + id + ".jar", sha1(client), size(client),
                "libraries/com/mojang/minecraft/" + id + "/minecraft-" + id + "-client.jar");
    }

    /** The library jars whose natives this system needs unpacked, by store path. */
    List<String> nativeJars() throws EngineException {
        List<String> jars = new ArrayList<>();
        for (JsonObject library : libraries()) {
            String natives = nativesClassifier(library);
            if (natives == null) continue;
            jars.add("libraries/" + string(library.getAsJsonObject("downloads").getAsJsonObject("classifiers")
                    .getAsJsonObject(natives), "path"));
        }
        return jars;
    }

    /** The arguments after the java executable. */
    List<String> commandLine(GameStore store, Profile profile, Path natives, Request request) throws EngineException {
        List<String> classpath = new ArrayList<>();
        for (JsonObject library : loaderLibraries) classpath.add(store.path(loaderFile(library)).toString());
        for (JsonObject library : libraries())
            if (library.getAsJsonObject("downloads").has("artifact"))
                classpath.add(store.path(artifact(library.getAsJsonObject("downloads").getAsJsonObject("artifact"))).toString());
        classpath.add(store.path(client()).toString());

        String type = string(document, "type");
        Map<String, String> values = Map.ofEntries(
                Map.entry("auth_player_name", request.nick),
                Map.entry("version_name", id),
                Map.entry("game_directory", profile.folder.toString()),
                Map.entry("assets_root", store.root.resolve("assets").toString()),
                Map.entry("game_assets", store.root.resolve("assets").toString()),
                Map.entry("assets_index_name", assetIndexId()),
                Map.entry("auth_uuid", UUID.nameUUIDFromBytes(("OfflinePlayer:" + request.nick).getBytes()).toString().replace("-", "")),
                Map.entry("auth_access_token", "0"),
                Map.entry("auth_session", "0"),
                Map.entry("clientid", "0"),
                Map.entry("auth_xuid", "0"),
                Map.entry("user_type", "legacy"),
                Map.entry("user_properties", "{}"),
                Map.entry("version_type", type == null ? "release" : type),
                Map.entry("resolution_width", Integer.toString(request.width)),
                Map.entry("resolution_height", Integer.toString(request.height)),
                Map.entry("natives_directory", natives.toString()),
                Map.entry("launcher_name", "kavrel-games"),
                Map.entry("launcher_version", "1"),
                Map.entry("library_directory", store.root.resolve("libraries").toString()),
                Map.entry("classpath_separator", java.io.File.pathSeparator),
                Map.entry("classpath", String.join(java.io.File.pathSeparator, classpath)));

        List<String> line = new ArrayList<>();
        line.add("-Xmx" + request.memory + "M");
        JsonObject arguments = document.has("arguments") && document.get("arguments").isJsonObject()
                ? document.getAsJsonObject("arguments") : null;
        if (arguments != null && arguments.has("jvm")) {
            addArguments(line, arguments.getAsJsonArray("jvm"), values);
        } else {
            line.add("-Djava.library.path=" + natives);
            line.add("-cp");
            line.add(values.get("classpath"));
        }
        for (JsonElement argument : extraJvm) addArgument(line, argument, values);
        line.add(mainClass);
        if (arguments != null && arguments.has("game")) {
            addArguments(line, arguments.getAsJsonArray("game"), values);
        } else {
            String legacy = string(document, "minecraftArguments");
            if (legacy != null)
                for (String piece : legacy.trim().split("\\s+")) line.add(substitute(piece, values));
            line.add("--width");
            line.add(values.get("resolution_width"));
            line.add("--height");
            line.add(values.get("resolution_height"));
        }
        for (JsonElement argument : extraGame) addArgument(line, argument, values);
        return line;
    }

    private static void addArguments(List<String> line, JsonArray arguments, Map<String, String> values) {
        for (JsonElement argument : arguments) addArgument(line, argument, values);
    }

    private static void addArgument(List<String> line, JsonElement argument, Map<String, String> values) {
        if (argument.isJsonPrimitive()) {
            line.add(substitute(argument.getAsString(), values));
            return;
        }
        if (!argument.isJsonObject()) return;
        JsonObject conditional = argument.getAsJsonObject();
        if (!Rules.allow(conditional.getAsJsonArray("rules"))) return;
        JsonElement value = conditional.get("value");
        if (value == null) return;
        if (value.isJsonArray())
            for (JsonElement piece : value.getAsJsonArray()) line.add(substitute(piece.getAsString(), values));
        else
            line.add(substitute(value.getAsString(), values));
    }

    private static final Pattern PLACEHOLDER = Pattern.compile("\\$\\{([a-z_]+)\\}");

    static String substitute(String text, Map<String, String> values) {
        Matcher matcher = PLACEHOLDER.matcher(text);
        StringBuilder out = new StringBuilder();
        while (matcher.find()) {
            String value = values.get(matcher.group(1));
            matcher.appendReplacement(out, Matcher.quoteReplacement(value == null ? matcher.group() : value));
        }
        matcher.appendTail(out);
        return out.toString();
    }

    private List<JsonObject> libraries() throws EngineException {
        List<JsonObject> list = new ArrayList<>();
        JsonElement libraries = document.get("libraries");
        if (libraries == null || !libraries.isJsonArray()) throw new EngineException(GameStore.BAD_DOCUMENT);
        for (JsonElement library : libraries.getAsJsonArray()) {
            if (!library.isJsonObject()) continue;
            JsonObject object = library.getAsJsonObject();
            if (Rules.allow(object.getAsJsonArray("rules"))) list.add(object);
        }
        return list;
    }

    private static String nativesClassifier(JsonObject library) {
        JsonObject natives = library.getAsJsonObject("natives");
        if (natives == null || !natives.has(Rules.osName())) return null;
        String arch = System.getProperty("os.arch", "").contains("64") ? "64" : "32";
        return natives.get(Rules.osName()).getAsString().replace("${arch}", arch);
    }

    private static File artifact(JsonObject artifact) throws EngineException {
        String path = string(artifact, "path");
        if (path == null || !GameStore.isSafeRelative(path)) throw new EngineException(GameStore.BAD_DOCUMENT);
        return new File(string(artifact, "url"), "libraries/" + path, sha1(artifact), size(artifact), "libraries/" + path);
    }

    /** A library of the Fabric profile: a Maven name on a repository base; its SHA-1 must be given. */
    private static File loaderFile(JsonObject library) throws EngineException {
        String name = string(library, "name");
        String base = string(library, "url");
        if (name == null || base == null) throw new EngineException(GameStore.BAD_DOCUMENT);
        String path = mavenPath(name);
        if (path == null) throw new EngineException(GameStore.BAD_DOCUMENT);
        if (!base.endsWith("/")) base += "/";
        return new File(base + path, "libraries/" + path, sha1(library), size(library), "libraries/" + path);
    }

    /** "group:artifact:version[:classifier]" → "group/as/folders/artifact/version/artifact-version[-classifier].jar". */
    static String mavenPath(String name) {
        String[] parts = name.split(":");
        if (parts.length < 3 || parts.length > 4) return null;
        for (String part : parts)
            if (part.isEmpty() || part.contains("/") || part.contains("\\") || part.equals("..")) return null;
        String file = parts[1] + "-" + parts[2] + (parts.length == 4 ? "-" + parts[3] : "") + ".jar";
        String path = parts[0].replace('.', '/') + "/" + parts[1] + "/" + parts[2] + "/" + file;
        return GameStore.isSafeRelative(path) ? path : null;
    }

    /** Every file is checked, so a file without a SHA-1 is refused rather than run unchecked. */
    private static String sha1(JsonObject object) throws EngineException {
        String sha1 = string(object, "sha1");
        if (sha1 == null || !sha1.matches("[0-9a-f]{40}")) throw new EngineException(GameStore.BAD_DOCUMENT);
        return sha1;
    }

    private static long size(JsonObject object) {
        JsonElement size = object.get("size");
        return size != null && size.isJsonPrimitive() && size.getAsJsonPrimitive().isNumber() ? size.getAsLong() : -1;
    }

    static String string(JsonObject object, String key) {
        JsonElement value = object == null ? null : object.get(key);
        return value != null && value.isJsonPrimitive() && value.getAsJsonPrimitive().isString() ? value.getAsString() : null;
    }

    /** The library rules of version documents, for this system and the features the engine offers. */
    static final class Rules {
        private Rules() {}

        static String osName() {
            String name = System.getProperty("os.name", "").toLowerCase(Locale.ROOT);
            if (name.contains("mac")) return "osx";
            if (name.contains("win")) return "windows";
            return "linux";
        }

        static boolean allow(JsonArray rules) {
            if (rules == null) return true;
            boolean allowed = false;
            for (JsonElement element : rules) {
                if (!element.isJsonObject()) continue;
                JsonObject rule = element.getAsJsonObject();
                if (matches(rule)) allowed = "allow".equals(string(rule, "action"));
            }
            return allowed;
        }

        private static boolean matches(JsonObject rule) {
            JsonObject os = rule.getAsJsonObject("os");
            if (os != null) {
                String name = string(os, "name");
                if (name != null && !name.equals(osName())) return false;
                String arch = string(os, "arch");
                if (arch != null && !System.getProperty("os.arch", "").equals(arch)) return false;
            }
            JsonObject features = rule.getAsJsonObject("features");
            if (features != null)
                for (Map.Entry<String, JsonElement> feature : features.entrySet()) {
                    boolean offered = feature.getKey().equals("has_custom_resolution");
                    if (feature.getValue().getAsBoolean() != offered) return false;
                }
            return true;
        }
    }
}
