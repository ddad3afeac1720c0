package net.fabricmc.loader.impl.launch.knot;

import java.io.File;
import java.lang.reflect.Method;
import java.util.Arrays;

/**
 * The sandbox's stand-in for the Fabric loader's client entry: it reports the mods it would load (the
 * jars in the game folder's "mods") and then starts the game stand-in, as the real loader hands over to
 * the game's main class.
 */
public final class KnotClient {
    private KnotClient() {}

    public static void main(String[] args) throws Exception {
        String gameDir = ".";
        for (int i = 0; i + 1 < args.length; i++)
            if (args[i].equals("--gameDir")) gameDir = args[i + 1];
        String[] mods = new File(gameDir, "mods").list((folder, name) -> name.endsWith(".jar"));
        if (mods == null) mods = new String[0];
        Arrays.sort(mods);
        System.out.println("[sandbox-fabric] loading " + mods.length + " mods: " + String.join(", ", mods));
        Method main = Class.forName("net.minecraft.client.main.Main").getMethod("main", String[].class);
        main.invoke(null, (Object) args);
    }
}
