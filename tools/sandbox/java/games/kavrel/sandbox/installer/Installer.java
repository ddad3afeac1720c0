package games.kavrel.sandbox.installer;

import java.io.BufferedReader;
import java.io.IOException;
import java.io.InputStream;
import java.io.InputStreamReader;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.nio.file.StandardCopyOption;
import java.util.ArrayList;
import java.util.List;

/**
 * The sandbox's stand-in for the Forge installer. It honours the one command line the launcher uses,
 * "--installClient DIR --offline", and behaves like an offline installer: every file it needs must
 * already be in DIR (the client jar, the version document, the launcher profiles and the libraries
 * listed in its embedded "sandbox-install.txt"); a missing one fails the installation with exit status
 * 1. On success it writes the Forge client jar (the game's client jar, which the Forge start-up
 * stand-in then loads) through a temporary file and a rename.
 */
public final class Installer {
    private static final String CLIENT =
        "libraries/net/minecraftforge/forge/1.20.1-47.4.28/forge-1.20.1-47.4.28-client.jar";

    private Installer() {}

    public static void main(String[] args) throws IOException {
        if (args.length != 3 || !args[0].equals("--installClient") || !args[2].equals("--offline")) {
            System.out.println("[sandbox-installer] usage: --installClient DIR --offline");
            System.exit(2);
        }
        Path target = Paths.get(args[1]);
        System.out.println("[sandbox-installer] installing the Forge client into " + target);
        List<String> required = new ArrayList<>();
        required.add("launcher_profiles.json");
        required.add("versions/1.20.1/1.20.1.json");
        required.add("versions/1.20.1/1.20.1.jar");
        for (String library : requiredLibraries()) required.add("libraries/" + library);
        List<String> missing = new ArrayList<>();
        for (String file : required)
            if (!Files.isRegularFile(target.resolve(file))) missing.add(file);
        if (!missing.isEmpty()) {
            for (String file : missing) System.out.println("[sandbox-installer] offline and missing: " + file);
            System.exit(1);
        }
        delay();
        Path client = target.resolve(CLIENT);
        Files.createDirectories(client.getParent());
        Path temporary = client.resolveSibling("." + client.getFileName() + ".installing");
        Files.copy(target.resolve("versions/1.20.1/1.20.1.jar"), temporary, StandardCopyOption.REPLACE_EXISTING);
        Files.move(temporary, client, StandardCopyOption.REPLACE_EXISTING, StandardCopyOption.ATOMIC_MOVE);
        System.out.println("[sandbox-installer] checked " + required.size() + " files; wrote " + CLIENT);
        System.exit(0);
    }

    private static List<String> requiredLibraries() throws IOException {
        List<String> libraries = new ArrayList<>();
        try (InputStream stream = Installer.class.getResourceAsStream("/sandbox-install.txt")) {
            if (stream == null) throw new IOException("sandbox-install.txt is missing from the installer");
            BufferedReader reader = new BufferedReader(new InputStreamReader(stream, StandardCharsets.UTF_8));
            for (String line; (line = reader.readLine()) != null;)
                if (!line.isEmpty()) libraries.add(line);
        }
        return libraries;
    }

    // An installer takes its time; KAVREL_SANDBOX_INSTALL_SECONDS lets a test see the launcher wait.
    private static void delay() {
        String configured = System.getenv("KAVREL_SANDBOX_INSTALL_SECONDS");
        if (configured == null) return;
        try {
            Thread.sleep((long) (Double.parseDouble(configured) * 1000));
        } catch (NumberFormatException | InterruptedException ignored) {
            // No delay then.
        }
    }
}
