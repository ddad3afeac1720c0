import com.google.gson.JsonArray;
import com.google.gson.JsonElement;
import com.google.gson.JsonObject;
import com.google.gson.JsonParser;
import com.google.gson.JsonPrimitive;

import java.util.ArrayList;
import java.util.List;
import java.util.regex.Pattern;

/**
 * The start request the page sends through the launcher (see README.md): which instance, which game
 * version and loader, which mods of the local cache, how much memory and how large a window.
 */
final class Request {
    static final String BAD_REQUEST = "Проверь параметры запуска.";
    static final String BAD_NAME = "Имя сборки не подходит для папки: не больше 64 символов, без «/», «\\» и точки в начале.";
    private static final Pattern HASH = Pattern.compile("[0-9a-f]{64}");
    private static final Pattern VERSION = Pattern.compile("[0-9A-Za-z._-]{1,32}");
    private static final Pattern NICK = Pattern.compile("[A-Za-z0-9_]{3,16}");

    /** A mod of the local cache and the file name it gets in the profile's "mods" folder. */
    record Mod(String sha256, String file) {}

    final String name;
    final String version;
    final String loader;
    final String loaderVersion;
    final List<Mod> mods;
    final int memory;
    final int width;
    final int height;
    final String nick;

    private Request(JsonObject request) throws EngineException {
        name = text(request, "name", null);
        if (!isPlainComponent(name)) throw new EngineException(BAD_NAME);
        version = text(request, "version", "");
        if (!VERSION.matcher(version).matches()) throw new EngineException("Версия Minecraft не указана.");
        loader = text(request, "loader", "vanilla");
        loaderVersion = text(request, "loaderVersion", "");
        if (!loader.equals("vanilla") && !loader.equals("fabric"))
            throw new EngineException("Неизвестный загрузчик: " + loader + ".");
        if (loader.equals("fabric") && !VERSION.matcher(loaderVersion).matches())
            throw new EngineException("Укажи версию Fabric.");
        mods = mods(request.get("mods"));
        memory = whole(request, "memory", 2048, 512, 65536);
        width = whole(request, "width", 1280, 320, 7680);
        height = whole(request, "height", 720, 240, 4320);
        nick = text(request, "nick", "Player");
        if (!NICK.matcher(nick).matches()) throw new EngineException(BAD_REQUEST);
    }

    static Request parse(String text) throws EngineException {
        JsonElement parsed;
        try {
            parsed = JsonParser.parseString(text);
        } catch (RuntimeException error) {
            throw new EngineException(BAD_REQUEST);
        }
        if (!parsed.isJsonObject()) throw new EngineException(BAD_REQUEST);
        return new Request(parsed.getAsJsonObject());
    }

    /** One plain path component: no separator, no leading dot (so neither "." nor ".." nor hidden), no control characters. */
    static boolean isPlainComponent(String name) {
        return isPlainComponent(name, 64);
    }

    static boolean isPlainComponent(String name, int longest) {
        if (name == null || name.isEmpty() || name.length() > longest || name.startsWith(".")) return false;
        if (!name.strip().equals(name)) return false;
        for (int i = 0; i < name.length(); i++) {
            char c = name.charAt(i);
            if (c == '/' || c == '\\' || c == ':' || c < 0x20 || c == 0x7f) return false;
        }
        return true;
    }

    private static List<Mod> mods(JsonElement value) throws EngineException {
        List<Mod> list = new ArrayList<>();
        if (value == null || value.isJsonNull()) return list;
        if (!value.isJsonArray()) throw new EngineException(BAD_REQUEST);
        JsonArray array = value.getAsJsonArray();
        for (JsonElement item : array) {
            String sha256;
            String file = null;
            if (item.isJsonPrimitive() && item.getAsJsonPrimitive().isString()) {
                sha256 = item.getAsString();
            } else if (item.isJsonObject()) {
                sha256 = text(item.getAsJsonObject(), "sha256", "");
                file = text(item.getAsJsonObject(), "file", null);
            } else {
                throw new EngineException(BAD_REQUEST);
            }
            if (!HASH.matcher(sha256).matches()) throw new EngineException(BAD_REQUEST);
            if (file == null) file = sha256 + ".jar";
            if (!isPlainComponent(file, 128) || !file.endsWith(".jar")) throw new EngineException(BAD_REQUEST);
            list.add(new Mod(sha256, file));
        }
        return list;
    }

    private static String text(JsonObject object, String key, String fallback) throws EngineException {
        JsonElement value = object.get(key);
        if (value == null || value.isJsonNull()) return fallback;
        if (value instanceof JsonPrimitive primitive && primitive.isString()) return primitive.getAsString();
        throw new EngineException(BAD_REQUEST);
    }

    private static int whole(JsonObject object, String key, int fallback, int least, int most) throws EngineException {
        JsonElement value = object.get(key);
        if (value == null || value.isJsonNull()) return fallback;
        if (!(value instanceof JsonPrimitive primitive) || !primitive.isNumber()) throw new EngineException(BAD_REQUEST);
        double number = primitive.getAsDouble();
        if (number != Math.rint(number) || number < least || number > most) throw new EngineException(BAD_REQUEST);
        return (int) number;
    }
}
