import com.google.gson.JsonObject;

import java.io.PrintStream;

/** The engine's events: one JSON object per line on standard output, each written whole. */
final class Events {
    private final PrintStream out;

    Events(PrintStream out) {
        this.out = out;
    }

    synchronized void send(JsonObject event) {
        out.print(event.toString() + "\n");
        out.flush();
    }

    void progress(String message, double fraction) {
        JsonObject event = kind("progress");
        event.addProperty("personal", true);
        event.addProperty("message", message);
        event.addProperty("fraction", Math.round(fraction * 1000) / 1000.0);
        send(event);
    }

    void error(String message) {
        JsonObject event = kind("personal-error");
        event.addProperty("message", message);
        send(event);
    }

    static JsonObject kind(String kind) {
        JsonObject event = new JsonObject();
        event.addProperty("kind", kind);
        return event;
    }
}
