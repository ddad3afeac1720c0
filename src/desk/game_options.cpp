#include "desk/game_options.h"

#include "core/errors.h"
#include "core/text.h"
#include "platform/files.h"

#include <string_view>
#include <vector>

namespace kavrel {

namespace {

constexpr std::string_view kAllowedKey =
    "^(key_[a-zA-Z0-9_.:-]{1,140}|lang|soundCategory_[a-zA-Z_]+|mouseSensitivity|guiScale|chatScale|fov|"
    "showSubtitles|invertYMouse|autoJump|toggleCrouch|toggleSprint|mainHand|bobView|renderDistance|"
    "simulationDistance|graphicsMode|particles|maxFps|entityDistanceScaling|renderClouds|biomeBlendRadius|"
    "entityShadows)$";
constexpr std::string_view kAllowedValue = "^[a-zA-Z0-9_.:+-]{1,160}$";

std::string optionsText(const fs::path& game) {
    if (auto text = readFile(game / "options.txt")) return *text;
    return "lang:ru_ru";
}

// Lines end at a line feed, a carriage return, or both together (a file saved on another system).
std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::string line;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c != '\n' && c != '\r') {
            line += c;
            continue;
        }
        if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        lines.push_back(std::move(line));
        line.clear();
    }
    lines.push_back(std::move(line));
    return lines;
}

// The line cut at its first ":" with empty pieces dropped: "key:value" gives two pieces, "key:" and
// ":value" one, "a::b" the pieces "a" and ":b".
std::vector<std::string> keyAndValue(const std::string& line) {
    std::vector<std::string> pieces;
    size_t start = 0;
    for (size_t i = 0; i < line.size() && pieces.empty(); ++i) {
        if (line[i] != ':') continue;
        if (i > start) pieces.push_back(line.substr(start, i - start));
        start = i + 1;
    }
    if (start < line.size()) pieces.push_back(line.substr(start));
    return pieces;
}

Json optionsOf(const std::vector<std::string>& lines) {
    Json options = Json::object();
    for (const auto& line : lines) {
        auto pieces = keyAndValue(line);
        if (pieces.size() == 2 && isAllowedOptionKey(pieces[0])) options[pieces[0]] = pieces[1];
    }
    return options;
}

bool acceptable(const Json& values) {
    if (!values.is_object()) return false;
    for (const auto& [key, value] : values.items())
        if (!isAllowedOptionKey(key) || !value.is_string() || !isAllowedOptionValue(value.get<std::string>()))
            return false;
    return true;
}

} // namespace

bool isAllowedOptionKey(const std::string& key) {
    return wholeMatch(kAllowedKey, key);
}
bool isAllowedOptionValue(const std::string& value) {
    return wholeMatch(kAllowedValue, value);
}

Json readOptions(const fs::path& game) {
    return optionsOf(splitLines(optionsText(game)));
}

Json applyOptions(const fs::path& game, const Json& values) {
    std::error_code error;
    if (!fs::is_directory(game, error) || !acceptable(values)) throw LauncherError(kOptionsRefused);

    // A file that is there but cannot be read is the player's, not a missing one: rewriting it from
    // the default text would throw their settings away.
    fs::path file = game / "options.txt";
    bool present = fs::exists(fs::symlink_status(file, error));
    std::vector<std::string> lines = splitLines(present ? readFileOrThrow(file) : optionsText(game));
    Json before = optionsOf(lines);
    std::string text;
    for (const auto& line : lines) {
        if (line.empty()) continue;
        bool replaced = false;
        for (const auto& [key, value] : values.items())
            if (line.starts_with(key + ":")) replaced = true;
        if (!replaced) text += line + "\n";
    }
    for (const auto& [key, value] : values.items())
        text += key + ":" + value.get<std::string>() + "\n";
    atomicWrite(game / "options.txt", text);
    return before;
}

} // namespace kavrel
