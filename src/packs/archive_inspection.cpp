#include "packs/archive_inspection.h"

#include "platform/process_runner.h"
#include "core/errors.h"
#include "core/text.h"

#include <charconv>
#include <cstdint>
#include <optional>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace kavrel {

namespace {

constexpr const char* kUnzip = "/usr/bin/unzip";
constexpr std::string_view kInstanceDescription = "mmc-pack.json";
// The resource-fork folder the macOS archiver adds beside the instance.
constexpr std::string_view kResourceForks = "__MACOSX/";
// The type column of zipinfo's long listing, and the types an instance may contain (unknown, regular
// file, folder).
constexpr std::string_view kEntryTypes = "?-dlbcps";
constexpr std::string_view kPlainTypes = "?-d";

[[noreturn]] void refuse() {
    throw LauncherError(kNotPlainArchive);
}

std::vector<std::string_view> lines(std::string_view text) {
    std::vector<std::string_view> result;
    while (!text.empty()) {
        size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!line.empty()) result.push_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return result;
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// The first number followed by " bytes uncompressed" (zipinfo's total line reads "12 files, 3456 bytes
// uncompressed, 1234 bytes compressed: 64.3%"); nothing when there is none or it does not fit in 64
// bits. The earliest marker with a digit before it holds the leftmost such number.
std::optional<std::int64_t> uncompressedTotal(std::string_view listing) {
    constexpr std::string_view marker = " bytes uncompressed";
    for (size_t at = listing.find(marker); at != std::string_view::npos; at = listing.find(marker, at + 1)) {
        size_t start = at;
        while (start > 0 && isDigit(listing[start - 1]))
            --start;
        if (start == at) continue;
        std::int64_t total = 0;
        auto [end, error] = std::from_chars(listing.data() + start, listing.data() + at, total);
        if (error != std::errc() || end != listing.data() + at) return std::nullopt;
        return total;
    }
    return std::nullopt;
}

// zipinfo never prints a control character of a name: it writes "^" and the character plus 64 ("^I" for
// a tab, "^J" for a line feed). Such a pair therefore stands for a control character; a name that
// really contains "^" followed by one of "@A…Z[\]^_" cannot be told apart and is refused as well.
bool hasEscapedControl(std::string_view name) {
    for (size_t i = 0; i + 1 < name.size(); ++i)
        if (name[i] == '^' && name[i + 1] >= '@' && name[i + 1] <= '_') return true;
    return false;
}

bool isSafeName(std::string_view name) {
    if (name.starts_with('/') || name.find('\\') != std::string_view::npos) return false;
    for (unsigned char c : name)
        if (c < 32 || c == 127) return false;
    if (hasEscapedControl(name)) return false;
    size_t start = 0;
    for (;;) {
        size_t slash = name.find('/', start);
        std::string_view piece = name.substr(start, slash == std::string_view::npos ? slash : slash - start);
        if (piece == "." || piece == "..") return false;
        if (slash == std::string_view::npos) return true;
        // Only the last piece may be empty: "a/" is a folder entry, "a//b" is not a plain path.
        if (piece.empty()) return false;
        start = slash + 1;
    }
}

// The name as a case-insensitive, normalisation-insensitive file system (the player's) sees it.
std::string collisionKey(std::string_view name) {
    return nfc(lowerCase(name));
}

bool isInstanceDescription(std::string_view name) {
    if (name == kInstanceDescription) return true;
    size_t slash = name.find('/');
    return slash != 0 && slash != std::string_view::npos && name.substr(slash + 1) == kInstanceDescription;
}

} // namespace

std::string inspect(const fs::path& archive) {
    std::optional<std::int64_t> total = uncompressedTotal(run(kUnzip, {"-Z", "-t", archive.string()}));
    if (!total || *total >= kMaxUnpackedBytes) refuse();

    std::string longListing = run(kUnzip, {"-Z", "-l", archive.string()});
    std::vector<std::string_view> entries;
    for (std::string_view line : lines(longListing))
        if (kEntryTypes.find(line.front()) != std::string_view::npos) entries.push_back(line);

    std::string nameListing = run(kUnzip, {"-Z1", archive.string()});
    std::vector<std::string_view> names = lines(nameListing);

    if (names.empty() || names.size() > kMaxArchiveEntries || names.size() != entries.size()) refuse();

    for (size_t i = 0; i < entries.size(); ++i) {
        if (kPlainTypes.find(entries[i].front()) == std::string_view::npos) refuse();
        // Both listings print the entries in one order, and the long one ends each line with the name. A
        // line feed inside a name that reached the output unescaped could split both listings alike and
        // keep the counts equal; it cannot keep every line ending in its own name.
        std::string_view name = names[i];
        std::string_view entry = entries[i];
        if (entry.size() <= name.size() || !entry.ends_with(name) ||
            entry[entry.size() - name.size() - 1] != ' ')
            refuse();
    }

    std::unordered_set<std::string> keys;
    keys.reserve(names.size());
    std::optional<std::string_view> description;
    for (std::string_view name : names) {
        if (!isSafeName(name)) refuse();
        if (!keys.insert(collisionKey(name)).second) refuse();
        if (isInstanceDescription(name)) {
            if (description) refuse();
            description = name;
        }
    }
    if (!description) refuse();

    std::string_view root = description->substr(0, description->size() - kInstanceDescription.size());
    if (root.empty()) return {};
    // `root` keeps its slash here: every name must lie inside it or in the resource-fork folder.
    for (std::string_view name : names)
        if (!name.starts_with(root) && !name.starts_with(kResourceForks)) refuse();
    root.remove_suffix(1);
    return std::string(root);
}

} // namespace kavrel
