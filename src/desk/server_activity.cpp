#include "desk/server_activity.h"
#include "platform/files.h"

#include <charconv>
#include <string_view>

namespace kavrel {

namespace {

const char* reportName(std::string_view key) {
    if (key == "asia") return "Orvanta · Азия";
    if (key == "moscow") return "Orvanta · Москва";
    if (key == "europe") return "Orvanta · Архив";
    return nullptr;
}

bool isNewline(char c) { return c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

std::optional<std::int64_t> parseDecimal(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty() || text.front() == '+') return std::nullopt;
    std::int64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

} // namespace

std::map<std::string, std::int64_t> serverActivity(const fs::path& ledger) {
    std::map<std::string, std::int64_t> activity;
    auto text = readFile(ledger);
    if (!text) return activity;
    // The ledger is ASCII; anything else cannot be read as such and counts as unreadable. (The
    // Unicode line separators of wider encodings therefore never occur here.)
    for (char c : *text)
        if (static_cast<unsigned char>(c) > 127) return activity;

    std::string_view rest = *text;
    while (!rest.empty()) {
        size_t end = 0;
        while (end < rest.size() && !isNewline(rest[end])) ++end;
        std::string_view line = rest.substr(0, end);
        rest.remove_prefix(end < rest.size() ? end + 1 : end);
        if (line.empty()) continue;

        size_t equals = line.find('=');
        if (equals == std::string_view::npos || equals == 0 || equals + 1 == line.size()) continue;
        const char* name = reportName(line.substr(0, equals));
        if (!name) continue;
        auto seconds = parseDecimal(line.substr(equals + 1));
        if (!seconds || *seconds < 1) continue;
        activity[name] = *seconds;
    }
    return activity;
}

} // namespace kavrel
