import com.google.gson.JsonElement;
import com.google.gson.JsonObject;
import com.google.gson.JsonParser;

import java.io.IOException;
import java.io.InputStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.StandardCopyOption;
import java.security.MessageDigest;
import java.util.ArrayList;
import java.util.HexFormat;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.Executors;
import java.util.concurrent.Future;
import java.util.concurrent.atomic.AtomicInteger;
import java.util.zip.ZipEntry;
import java.util.zip.ZipInputStream;

/**
 * The game files of every personal instance, shared under "minecraft" of the personal folder in the
 * layout of the public stores (libraries/, versions/, assets/). A file is used when its SHA-1
 * verifies; else a verified copy from the player's Prism Launcher folder; else it is downloaded.
 */
final class GameStore {
    static final String BAD_DOCUMENT = "Описание версии повреждено.";
    static final int PARALLEL = 6;

    final Path root;
    private final Path prism;
    private final Fetcher fetcher;
    private final Events events;
    private final Stores stores;

    GameStore(Path root, Path prism, Fetcher fetcher, Events events, Stores stores) {
        this.root = root;
        this.prism = prism;
        this.fetcher = fetcher;
        this.events = events;
        this.stores = stores;
    }

    Path path(Version.File file) {
        return root.resolve(file.path());
    }

    /** The version document for `id`: the manifest is read again only when its kept copy does not list `id`. */
    Version version(String id) throws Exception {
        Path manifestFile = root.resolve("versions/version_manifest_v2.json");
        JsonObject entry = Files.isRegularFile(manifestFile) ? listed(readObject(manifestFile), id) : null;
        if (entry == null) {
            events.progress("Читаем список версий Minecraft…", 0.06);
            JsonObject manifest = fetcher.json(stores.versionManifest, "Список версий Minecraft недоступен.");
            entry = listed(manifest, id);
            if (entry == null) throw new EngineException("Версия Minecraft " + id + " не найдена.");
            Files.createDirectories(manifestFile.getParent());
            writeAtomically(manifestFile, manifest.toString());
        }
        String url = Version.string(entry, "url");
        String sha1 = Version.string(entry, "sha1");
        if (url == null || sha1 == null || !sha1.matches("[0-9a-f]{40}")) throw new EngineException(BAD_DOCUMENT);
        Version.File document = new Version.File(url, "versions/" + id + "/" + id + ".json", sha1, -1,
                "versions/" + id + "/" + id + ".json");
        events.progress("Проверяем описание Minecraft " + id + "…", 0.08);
        provideOne(document);
        return new Version(readObject(path(document)));
    }

    /** The Fabric profile, kept beside the versions once read (its libraries carry their own digests). */
    JsonObject fabricProfile(String game, String loader) throws Exception {
        Path kept = root.resolve("versions/fabric-loader-" + loader + "-" + game + "/profile.json");
        if (Files.isRegularFile(kept)) return readObject(kept);
        JsonObject profile = fetcher.json(stores.fabricProfile(game, loader),
                "Fabric " + loader + " для Minecraft " + game + " не найден.");
        Files.createDirectories(kept.getParent());
        writeAtomically(kept, profile.toString());
        return profile;
    }

    /** The asset objects the version's (already provided) index lists. */
    List<Version.File> assetFiles(Version version) throws Exception {
        Path index = root.resolve("assets/indexes/" + version.assetIndexId() + ".json");
        JsonObject objects = readObject(index).getAsJsonObject("objects");
        if (objects == null) throw new EngineException(BAD_DOCUMENT);
        List<Version.File> files = new ArrayList<>();
        for (Map.Entry<String, JsonElement> object : objects.entrySet()) {
            JsonObject asset = object.getValue().getAsJsonObject();
            String hash = Version.string(asset, "hash");
            if (hash == null || !hash.matches("[0-9a-f]{40}")) throw new EngineException(BAD_DOCUMENT);
            String path = "assets/objects/" + hash.substring(0, 2) + "/" + hash;
            long size = asset.has("size") ? asset.get("size").getAsLong() : -1;
            files.add(new Version.File(stores.assets + hash.substring(0, 2) + "/" + hash, path, hash, size, path));
        }
        return files;
    }

    /** Brings every file into place, several at a time, reporting between `from` and `to`. */
    void provide(List<Version.File> all, double from, double to) throws Exception {
        Map<String, Version.File> unique = new LinkedHashMap<>();
        for (Version.File file : all) unique.putIfAbsent(file.path(), file);
        // The index must be in place before its objects are listed, so callers provide it first; here
        // every file is independent.
        List<Version.File> files = new ArrayList<>(unique.values());
        int total = files.size();
        AtomicInteger done = new AtomicInteger();
        ExecutorService pool = Executors.newFixedThreadPool(PARALLEL);
        try {
            List<Future<?>> work = new ArrayList<>();
            for (Version.File file : files)
                work.add(pool.submit(() -> {
                    provideOne(file);
                    // Counted and reported under one lock, so the fractions the page sees only grow.
                    synchronized (done) {
                        int count = done.incrementAndGet();
                        if (count == total || count % Math.max(1, total / 25) == 0)
                            events.progress("Проверяем файлы игры · " + count + "/" + total, from + (to - from) * count / total);
                    }
                    return null;
                }));
            for (Future<?> future : work) {
                try {
                    future.get();
                } catch (java.util.concurrent.ExecutionException failed) {
                    pool.shutdownNow();
                    Throwable cause = failed.getCause();
                    if (cause instanceof Exception exception) throw exception;
                    throw failed;
                }
            }
        } finally {
            pool.shutdownNow();
        }
    }

    void provideOne(Version.File file) throws Exception {
        Path target = path(file);
        if (verifies(target, file)) return;
        Path copy = prism.resolve(file.prismPath());
        if (verifies(copy, file)) {
            Files.createDirectories(target.getParent());
            Path part = target.resolveSibling("." + target.getFileName() + ".copy");
            Files.copy(copy, part, StandardCopyOption.REPLACE_EXISTING);
            if (verifies(part, file)) {
                Files.move(part, target, StandardCopyOption.REPLACE_EXISTING, StandardCopyOption.ATOMIC_MOVE);
                return;
            }
            Files.deleteIfExists(part);
        }
        if (file.url() == null) throw new EngineException(BAD_DOCUMENT);
        fetcher.download(file.url(), target, candidate -> verifies(candidate, file));
    }

    /** Unpacks the natives of this system into a fresh folder of the profile. */
    Path unpackNatives(Version version, Path folder) throws Exception {
        deleteTree(folder);
        Files.createDirectories(folder);
        for (String jar : version.nativeJars()) {
            try (ZipInputStream zip = new ZipInputStream(Files.newInputStream(root.resolve(jar)))) {
                for (ZipEntry entry; (entry = zip.getNextEntry()) != null; ) {
                    String name = entry.getName();
                    if (entry.isDirectory() || name.startsWith("META-INF/") || !isSafeRelative(name)) continue;
                    Path target = folder.resolve(name);
                    Files.createDirectories(target.getParent());
                    Files.copy(zip, target, StandardCopyOption.REPLACE_EXISTING);
                }
            }
        }
        return folder;
    }

    static boolean verifies(Path file, Version.File expected) {
        try {
            if (!Files.isRegularFile(file)) return false;
            if (expected.size() >= 0 && Files.size(file) != expected.size()) return false;
            return sha1(file).equals(expected.sha1());
        } catch (IOException error) {
            return false;
        }
    }

    static String sha1(Path file) throws IOException {
        try (InputStream in = Files.newInputStream(file)) {
            MessageDigest digest = MessageDigest.getInstance("SHA-1");
            byte[] buffer = new byte[1 << 16];
            for (int n; (n = in.read(buffer)) > 0; ) digest.update(buffer, 0, n);
            return HexFormat.of().formatHex(digest.digest());
        } catch (java.security.NoSuchAlgorithmException impossible) {
            throw new IOException(impossible);
        }
    }

    /** A relative path that stays inside the folder it is resolved in. */
    static boolean isSafeRelative(String path) {
        if (path.isEmpty() || path.startsWith("/") || path.contains("\\") || path.contains("\0")) return false;
        for (String part : path.split("/"))
            if (part.equals("..") || part.equals(".")) return false;
        return true;
    }

    private static JsonObject readObject(Path file) throws EngineException {
        try {
            JsonElement parsed = JsonParser.parseString(Files.readString(file, StandardCharsets.UTF_8));
            if (parsed.isJsonObject()) return parsed.getAsJsonObject();
        } catch (Exception error) {
            // reported below
        }
        throw new EngineException(BAD_DOCUMENT);
    }

    private static JsonObject listed(JsonObject manifest, String id) {
        JsonElement versions = manifest.get("versions");
        if (versions == null || !versions.isJsonArray()) return null;
        for (JsonElement version : versions.getAsJsonArray())
            if (version.isJsonObject() && id.equals(Version.string(version.getAsJsonObject(), "id")))
                return version.getAsJsonObject();
        return null;
    }

    static void writeAtomically(Path target, String text) throws IOException {
        Path part = target.resolveSibling("." + target.getFileName() + ".partial");
        Files.writeString(part, text, StandardCharsets.UTF_8);
        Files.move(part, target, StandardCopyOption.REPLACE_EXISTING, StandardCopyOption.ATOMIC_MOVE);
    }

    static void deleteTree(Path folder) throws IOException {
        if (!Files.exists(folder)) return;
        try (var walk = Files.walk(folder)) {
            for (Path path : walk.sorted(java.util.Comparator.reverseOrder()).toList()) Files.delete(path);
        }
    }
}
