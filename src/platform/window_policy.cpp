#include "platform/window_policy.h"

#include <algorithm>
#include <cctype>

namespace kavrel {

namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::optional<std::string> percentDecode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out.push_back(text[i]);
            continue;
        }
        if (i + 2 >= text.size()) return std::nullopt;
        int high = hexValue(text[i + 1]), low = hexValue(text[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        out.push_back(static_cast<char>(high * 16 + low));
        i += 2;
    }
    return out;
}

} // namespace

std::optional<fs::path> fileUrlPath(const std::string& url) {
    std::string_view rest = url;
    constexpr std::string_view scheme = "file://";
    if (rest.size() < scheme.size()) return std::nullopt;
    for (size_t i = 0; i < scheme.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(rest[i])) != scheme[i]) return std::nullopt;
    rest.remove_prefix(scheme.size());
    if (rest.starts_with("localhost/")) rest.remove_prefix(std::string_view("localhost").size());
    if (!rest.starts_with('/')) return std::nullopt; // another host, or no path
    rest = rest.substr(0, rest.find_first_of("?#"));
    auto decoded = percentDecode(rest);
    if (!decoded || decoded->find('\0') != std::string::npos) return std::nullopt;
    return fs::path(*decoded).lexically_normal();
}

std::string fileUrl(const fs::path& path) {
    static const char digits[] = "0123456789ABCDEF";
    std::string url = "file://";
    for (unsigned char c : path.lexically_normal().string()) {
        if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
            url.push_back(static_cast<char>(c));
        } else {
            url.push_back('%');
            url.push_back(digits[c >> 4]);
            url.push_back(digits[c & 15]);
        }
    }
    return url;
}

bool isOwnPage(const std::string& url, const fs::path& page) {
    auto path = fileUrlPath(url);
    return path && *path == page.lexically_normal();
}

StripPress stripPress(double x, double yFromTop, double windowWidth, bool updateControlVisible, int clickCount) {
    // In window coordinates with the origin at the bottom, "y > height - 34" is "yFromTop < 34".
    bool inStrip = yFromTop < DragStrip::height && x < windowWidth - DragStrip::rightExclusion;
    if (!inStrip) return StripPress::passOn;
    if (updateControlVisible && x < DragStrip::updateControlExclusion) return StripPress::passOn;
    return clickCount == 2 ? StripPress::zoom : StripPress::drag;
}

FileChooserFilter fileChooserFilter(const std::string& kind, bool pageAllowsMultiple,
                                    const std::vector<std::string>& inputMimeTypes) {
    auto accepts = [&](const char* type) {
        return std::find(inputMimeTypes.begin(), inputMimeTypes.end(), type) != inputMimeTypes.end();
    };
    bool videosOnly = !inputMimeTypes.empty() &&
                      std::all_of(inputMimeTypes.begin(), inputMimeTypes.end(),
                                  [](const std::string& type) { return type.starts_with("video/"); });
    std::string wanted = kind;
    if (wanted != "audio" && wanted != "json" && wanted != "jar") {
        if (accepts("application/java-archive"))
            wanted = "jar";
        else if (accepts("application/json"))
            wanted = "json";
        else if (videosOnly)
            wanted = "video";
    }
    if (wanted == "audio") return {"Звук", {"audio/*"}, {}, false};
    if (wanted == "json") return {"JSON и mrpack", {"application/json"}, {"*.json", "*.mrpack"}, false};
    if (wanted == "jar") return {"Моды Java", {"application/java-archive"}, {"*.jar"}, pageAllowsMultiple};
    if (wanted == "video") return {"Видео", {"video/mp4", "video/webm"}, {"*.mp4", "*.webm"}, false};
    return {"Изображения", {"image/png", "image/jpeg", "image/webp"}, {"*.png", "*.jpg", "*.jpeg", "*.webp"}, false};
}

const char* const kFileKindScript = R"JS((function () {
  var hub = document.getElementById("kv-hub");
  var music = hub ? hub.querySelector("#kv-music") : null;
  if (music && music.tagName === "INPUT" && music.getAttribute("accept") === "audio/*") return "audio";
  var play = document.querySelector(".personal-play");
  if (play && play.dataset && play.dataset.fileKind) return play.dataset.fileKind;
  return "image";
})())JS";

std::optional<std::string> hostFontStyleSheet(std::string_view family) {
    // Trimmed as the toolkit may pad it; a name of nothing but spaces names no family.
    while (!family.empty() && family.front() == ' ') family.remove_prefix(1);
    while (!family.empty() && family.back() == ' ') family.remove_suffix(1);
    if (family.empty() || family.size() > 200) return std::nullopt;
    std::string quoted = "\"";
    for (char c : family) {
        auto byte = static_cast<unsigned char>(c);
        // Control characters would need escapes no font name has any use for.
        if (byte < 0x20 || byte == 0x7f) return std::nullopt;
        if (c == '"' || c == '\\') quoted.push_back('\\');
        quoted.push_back(c);
    }
    quoted += '"';
    return ":root { --host-font: " + quoted + ", sans-serif; }";
}

} // namespace kavrel
