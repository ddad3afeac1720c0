import com.google.gson.JsonElement;
import com.google.gson.JsonObject;
import com.google.gson.JsonParser;

import java.io.IOException;
import java.net.URI;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.HashSet;
import java.util.Locale;
import java.util.Set;

/**
 * The public stores the engine may contact, from "stores.json" beside the engine: the version
 * manifest, the asset store, the Fabric metadata service and the list of hosts. Every address the
 * engine fetches — also those named inside downloaded documents — must be HTTPS on a listed host.
 */
final class Stores {
    private static final String UNREADABLE = "Список хранилищ движка повреждён.";

    final String versionManifest;
    final String assets;
    final String fabricMeta;
    final Path trustFile; // extra certificate authorities (PEM), or null
    private final Set<String> hosts = new HashSet<>();

    private Stores(JsonObject stores, Path folder) throws EngineException {
        versionManifest = text(stores, "versionManifest");
        assets = slashed(text(stores, "assets"));
        fabricMeta = slashed(text(stores, "fabricMeta"));
        JsonElement list = stores.get("hosts");
        if (list == null || !list.isJsonArray()) throw new EngineException(UNREADABLE);
        for (JsonElement host : list.getAsJsonArray()) {
            if (!host.isJsonPrimitive()) throw new EngineException(UNREADABLE);
            hosts.add(host.getAsString().toLowerCase(Locale.ROOT));
        }
        JsonElement trust = stores.get("trust");
        trustFile = trust == null || trust.isJsonNull() ? null : folder.resolve(trust.getAsString());
    }

    static Stores read(Path file) throws EngineException {
        try {
            JsonElement parsed = JsonParser.parseString(Files.readString(file, StandardCharsets.UTF_8));
            if (!parsed.isJsonObject()) throw new EngineException(UNREADABLE);
            return new Stores(parsed.getAsJsonObject(), file.getParent());
        } catch (EngineException refusal) {
            throw refusal;
        } catch (Exception error) {
            throw new EngineException(UNREADABLE);
        }
    }

    /** The address as a URI when it is HTTPS on a listed host ("host" or "host:port"); else a refusal. */
    URI allowed(String address) throws EngineException {
        URI uri;
        try {
            uri = new URI(address);
        } catch (Exception error) {
            throw new EngineException("Неверный адрес файла: " + address);
        }
        String host = uri.getHost() == null ? "" : uri.getHost().toLowerCase(Locale.ROOT);
        boolean listed = hosts.contains(host) || (uri.getPort() != -1 && hosts.contains(host + ":" + uri.getPort()));
        if (!"https".equalsIgnoreCase(uri.getScheme()) || !listed || uri.getRawUserInfo() != null)
            throw new EngineException("Адрес " + host + " не входит в список хранилищ движка.");
        return uri;
    }

    /**
     * Names under ".localhost" are loopback by definition; Java's resolver does not know that, so when
     * every listed store is such a name (a development world on this machine), Java is given a hosts
     * file that says it. Must run before the first name is resolved.
     */
    void resolveLoopbackNames(Path personal) throws IOException {
        if (hosts.isEmpty()) return;
        StringBuilder lines = new StringBuilder();
        for (String host : hosts) {
            String name = host.contains(":") ? host.substring(0, host.lastIndexOf(':')) : host;
            if (!name.equals("localhost") && !name.endsWith(".localhost")) return;
            lines.append("127.0.0.1 ").append(name).append('\n');
        }
        Path file = personal.resolve("stores.hosts");
        Files.createDirectories(personal);
        Files.writeString(file, lines.toString(), StandardCharsets.UTF_8);
        System.setProperty("jdk.net.hosts.file", file.toString());
    }

    String fabricProfile(String game, String loader) {
        return fabricMeta + "v2/versions/loader/" + game + "/" + loader + "/profile/json";
    }

    private static String text(JsonObject object, String key) throws EngineException {
        JsonElement value = object.get(key);
        if (value == null || !value.isJsonPrimitive()) throw new EngineException(UNREADABLE);
        return value.getAsString();
    }

    private static String slashed(String base) {
        return base.endsWith("/") ? base : base + "/";
    }
}
