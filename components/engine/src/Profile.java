import java.io.IOException;
import java.nio.file.DirectoryStream;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.StandardCopyOption;
import java.util.HashSet;
import java.util.Set;

/** "profiles/<name>" of the personal folder: the game folder of one instance, with its mods from the local cache. */
final class Profile {
    final Path folder;

    private Profile(Path folder) {
        this.folder = folder;
    }

    static Profile layOut(Path personal, Request request) throws IOException, EngineException {
        Path profiles = personal.resolve("profiles");
        Path folder = profiles.resolve(request.name);
        // The name was checked as one component already; this guards the resolved path itself.
        if (!folder.normalize().getParent().equals(profiles.normalize())) throw new EngineException(Request.BAD_NAME);
        Path cache = personal.resolve("cache/local");
        for (Request.Mod mod : request.mods) {
            if (!Files.isRegularFile(cache.resolve(mod.sha256() + ".jar")))
                throw new EngineException("Мод " + mod.file() + " не найден. Добавь его снова.");
        }
        Path mods = folder.resolve("mods");
        Files.createDirectories(mods);
        // The mods folder holds exactly the requested mods: jars left from an earlier start go.
        Set<String> wanted = new HashSet<>();
        for (Request.Mod mod : request.mods) wanted.add(mod.file());
        try (DirectoryStream<Path> entries = Files.newDirectoryStream(mods, "*.jar")) {
            for (Path entry : entries)
                if (!wanted.contains(entry.getFileName().toString())) Files.deleteIfExists(entry);
        }
        for (Request.Mod mod : request.mods) place(cache.resolve(mod.sha256() + ".jar"), mods.resolve(mod.file()));
        return new Profile(folder);
    }

    /** A hard link where the file system allows one (no second copy on disk), else a copy; swapped in whole. */
    private static void place(Path source, Path target) throws IOException {
        Path temporary = target.resolveSibling("." + target.getFileName() + ".part");
        Files.deleteIfExists(temporary);
        try {
            Files.createLink(temporary, source);
        } catch (IOException | UnsupportedOperationException linkFailed) {
            Files.copy(source, temporary, StandardCopyOption.REPLACE_EXISTING);
        }
        Files.move(temporary, target, StandardCopyOption.REPLACE_EXISTING, StandardCopyOption.ATOMIC_MOVE);
    }
}
