// Feeds arbitrary bytes to applyOptions through one temporary game folder. The input is a flag byte
// (bit 0: no "options.txt" at all), the file's bytes up to the first NUL, then the values as JSON (text
// that is not JSON is sent as it is, a string, which is refused; no NUL means no values). A refusal must
// leave the file byte-identical (or still absent); an accepted rewrite keeps every line that does not begin
// with an asked key and ":", in order, followed by exactly the asked lines, and reads back the asked values.
#include "core/errors.h"
#include "core/json.h"
#include "desk/game_options.h"
#include "platform/files.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The folder's name lives in a plain array, so it is still there when the folder is removed at exit.
char folderName[4096];

const kavrel::fs::path& gameFolder() {
    static const kavrel::fs::path folder = [] {
        const std::string name = (kavrel::fs::temp_directory_path() / "options-fuzz-XXXXXX").string();
        if (name.size() >= sizeof folderName) std::abort();
        std::memcpy(folderName, name.c_str(), name.size() + 1);
        if (!mkdtemp(folderName)) std::abort();
        std::atexit([] {
            std::error_code error;
            kavrel::fs::remove_all(folderName, error);
        });
        return kavrel::fs::path(folderName);
    }();
    return folder;
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::string line;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\n' && text[i] != '\r') {
            line += text[i];
            continue;
        }
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        lines.push_back(line);
        line.clear();
    }
    lines.push_back(line);
    return lines;
}

std::optional<std::string> contents(const kavrel::fs::path& file) {
    std::error_code error;
    if (!kavrel::fs::exists(kavrel::fs::symlink_status(file, error))) return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    if (!in && !in.eof()) std::abort();
    return bytes.str();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const bool absent = data[0] & 1;
    const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    const size_t nul = rest.find('\0');
    const std::string original = rest.substr(0, nul);
    kavrel::Json values = kavrel::Json::object();
    if (nul != std::string::npos) {
        const std::string text = rest.substr(nul + 1);
        values = kavrel::parseJson(text).value_or(kavrel::Json(text));
    }

    const kavrel::fs::path file = gameFolder() / "options.txt";
    std::error_code error;
    kavrel::fs::remove(file, error);
    if (!absent) {
        std::ofstream out(file, std::ios::binary);
        out << original;
        if (!out.flush()) std::abort();
    }
    const std::optional<std::string> before = contents(file);

    try {
        (void)kavrel::applyOptions(gameFolder(), values);
    } catch (const kavrel::LauncherError& refused) {
        if (std::strcmp(refused.what(), kavrel::kOptionsRefused) != 0) std::abort();
        if (contents(file) != before) std::abort();
        return 0;
    }

    // Accepted: the values were an object of allowed keys to allowed values.
    const std::optional<std::string> after = contents(file);
    if (!after) std::abort();
    std::vector<std::string> expected;
    for (const auto& line : linesOf(before.value_or("lang:ru_ru"))) {
        bool asked = false;
        for (const auto& [key, value] : values.items()) asked = asked || line.starts_with(key + ":");
        if (!line.empty() && !asked) expected.push_back(line);
    }
    for (const auto& [key, value] : values.items()) expected.push_back(key + ":" + value.get<std::string>());
    std::string text;
    for (const auto& line : expected) text += line + "\n";
    if (*after != text) std::abort();

    // A key with a ":" of its own reads back cut at that ":", so only the others are read back.
    const kavrel::Json read = kavrel::readOptions(gameFolder());
    for (const auto& [key, value] : values.items())
        if (key.find(':') == std::string::npos && (!read.contains(key) || read[key] != value)) std::abort();
    return 0;
}
