package cpw.mods.bootstraplauncher;

import java.io.File;
import java.lang.reflect.Method;
import java.net.URL;
import java.net.URLClassLoader;

/**
 * The sandbox's stand-in for the Forge start-up class. A Forge class path holds no game jar, so the
 * game comes from the Forge client jar the installer stand-in wrote; its path arrives as a JVM option
 * whose placeholders the launcher filled in. Checking those placeholders here is the point: a launcher
 * that left one unreplaced fails the start visibly instead of passing by accident.
 */
public final class BootstrapLauncher {
    private BootstrapLauncher() {}

    public static void main(String[] args) throws Exception {
        String client = System.getProperty("kavrel.sandbox.forgeClient");
        String version = System.getProperty("kavrel.sandbox.versionName");
        String separator = System.getProperty("kavrel.sandbox.separator");
        System.out.println("[sandbox-forge] client jar: " + client);
        if (client == null || client.contains("${") || !"1.20.1".equals(version) || !":".equals(separator)) {
            System.out.println("[sandbox-forge] the Forge JVM options were not filled in");
            System.exit(4);
        }
        File jar = new File(client);
        if (!jar.isFile()) {
            System.out.println("[sandbox-forge] the Forge client jar is missing");
            System.exit(5);
        }
        try (URLClassLoader loader = new URLClassLoader(new URL[] {jar.toURI().toURL()},
                 BootstrapLauncher.class.getClassLoader())) {
            Method main = loader.loadClass("net.minecraft.client.main.Main").getMethod("main", String[].class);
            main.invoke(null, (Object) args);
        }
    }
}
