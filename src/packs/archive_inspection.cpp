#include "packs/archive_inspection.h"

#include "core/errors.h"
#include "core/text.h"
#include "packs/zip_directory.h"
#include "platform/process.h"
#include "platform/process_runner.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <thread>
#include <cstdint>
#include <optional>
#include <string_view>
#include <unordered_map>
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

// The folders the names make, explicitly ("a/") or as parents ("a/b"), must each have one spelling as
// the player's disk sees it ("Mods/a.jar" beside "mods/b.jar" would merge there), and no name may be a
// file in one entry and a folder in another ("z/" beside "z", "x/y" beside "x"): unzip would ask whether
// to replace one by the other.
bool foldersCollide(const std::vector<std::string_view>& names) {
    std::unordered_map<std::string, std::string_view> folders;
    std::unordered_set<std::string> files;
    for (std::string_view name : names) {
        for (size_t slash = name.find('/'); slash != std::string_view::npos;
             slash = name.find('/', slash + 1)) {
            const std::string_view folder = name.substr(0, slash);
            auto [known, added] = folders.try_emplace(collisionKey(folder), folder);
            if (!added && known->second != folder) return true;
        }
        if (!name.ends_with('/')) files.insert(collisionKey(name));
    }
    return std::any_of(files.begin(), files.end(),
                       [&](const std::string& key) { return folders.contains(key); });
}

// What the archive itself declares must be what unzip lists: the same entries in the same order, every
// name byte for byte (a NUL byte cuts a name in the listing but not in the directory), each one plainly a
// file or a folder, and a total that neither wraps nor reaches the limit.
void checkDirectory(const fs::path& archive, const std::vector<std::string_view>& names, long long maxBytes) {
    const auto directory = readZipDirectory(archive, kMaxArchiveEntries);
    if (!directory || directory->size() != names.size()) refuse();
    for (size_t i = 0; i < names.size(); ++i) {
        const ZipDirectoryEntry& entry = (*directory)[i];
        if (entry.name != names[i] || entry.name.find('\0') != std::string::npos) refuse();
        if (entry.unicodeName && *entry.unicodeName != entry.name) refuse();
        if (!isPlainEntry(entry)) refuse();
    }
    const auto total = declaredTotal(*directory);
    if (!total || *total >= static_cast<std::uint64_t>(maxBytes)) refuse();
}

// The bytes of the regular files below `folder`, examined without following links; nothing when the
// tree holds anything else or cannot be walked.
std::optional<std::uint64_t> plainTreeBytes(const fs::path& folder) {
    std::uint64_t total = 0;
    std::error_code error;
    fs::recursive_directory_iterator it(folder, fs::directory_options::none, error), end;
    for (; !error && it != end; it.increment(error)) {
        const fs::file_status status = it->symlink_status(error);
        if (error) return std::nullopt;
        if (fs::is_directory(status)) continue;
        if (!fs::is_regular_file(status)) return std::nullopt;
        const std::uintmax_t size = it->file_size(error);
        if (error) return std::nullopt;
        total += size;
    }
    if (error) return std::nullopt;
    return total;
}

// The bytes written below `folder` so far, for watching an unpacking in progress: what cannot be
// examined yet counts as nothing, the final walk judges it.
std::uint64_t bytesSoFar(const fs::path& folder) {
    std::uint64_t total = 0;
    std::error_code error;
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, error), end;
    for (; !error && it != end; it.increment(error)) {
        std::error_code ignored;
        if (fs::is_regular_file(it->symlink_status(ignored))) {
            const std::uintmax_t size = it->file_size(ignored);
            if (!ignored) total += size;
        }
    }
    return total;
}

} // namespace

std::string inspect(const fs::path& archive, long long maxBytes) {
    std::optional<std::int64_t> total = uncompressedTotal(run(kUnzip, {"-Z", "-t", archive.string()}));
    if (!total || *total >= maxBytes) refuse();

    std::string longListing = run(kUnzip, {"-Z", "-l", archive.string()});
    std::vector<std::string_view> entries;
    for (std::string_view line : lines(longListing))
        if (kEntryTypes.find(line.front()) != std::string_view::npos) entries.push_back(line);

    std::string nameListing = run(kUnzip, {"-Z1", archive.string()});
    std::vector<std::string_view> names = lines(nameListing);

    if (names.empty() || names.size() > kMaxArchiveEntries || names.size() != entries.size()) refuse();
    checkDirectory(archive, names, maxBytes);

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
    if (foldersCollide(names)) refuse();

    std::string_view root = description->substr(0, description->size() - kInstanceDescription.size());
    if (root.empty()) return {};
    // `root` keeps its slash here: every name must lie inside it or in the resource-fork folder.
    for (std::string_view name : names)
        if (!name.starts_with(root) && !name.starts_with(kResourceForks)) refuse();
    root.remove_suffix(1);
    return std::string(root);
}

void unpack(const fs::path& archive, const fs::path& destination, const std::string& failure,
            long long maxBytes) {
    ProcessSpawnOptions options;
    options.executable = kUnzip;
    // -n: an entry never replaces another, so unzip has no question to ask.
    options.arguments = {"-qq", "-n", archive.string(), "-d", destination.string()};
    options.input = Stdio::null();
    options.output = Stdio::null();
    options.error = Stdio::null();
    ChildProcess child = spawnProcess(options);

    // Declared sizes can lie, so the bytes really written are watched; a walk costs time in proportion
    // to the entries, so the pause between walks grows with it.
    using namespace std::chrono;
    const auto limit = static_cast<std::uint64_t>(maxBytes);
    int status = 0;
    for (auto pause = milliseconds(5);;) {
        if (auto ended = child.poll()) {
            status = *ended;
            break;
        }
        const auto started = steady_clock::now();
        if (bytesSoFar(destination) > limit) {
            signalProcess(child.pid, ProcessSignal::kill);
            child.wait();
            refuse();
        }
        const auto walk = duration_cast<milliseconds>(steady_clock::now() - started);
        std::this_thread::sleep_for(pause);
        pause = std::clamp(walk * 4, milliseconds(20), milliseconds(500));
    }
    if (!exitedCleanly(status)) throw LauncherError(failure);
    // Whatever the listings said, only files and folders may have been made, before anything moves.
    const auto written = plainTreeBytes(destination);
    if (!written || *written > limit) refuse();
}

} // namespace kavrel
