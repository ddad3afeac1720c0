#include "release/release_builder.h"
#include "platform/files.h"

#include "platform/process_runner.h"
#include "core/crypto.h"
#include "core/errors.h"
#include "zip/zip_writer.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kavrel::release {

namespace {

// A whole file mapped read-only: the jars are compared and searched in place, never copied into memory.
class MappedFile {
  public:
    explicit MappedFile(const fs::path& path) : path_(path) {
        FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
        if (!fd) throwErrno(path.string());
        struct stat info {};
        if (::fstat(fd.get(), &info) != 0) throwErrno(path.string());
        if (!S_ISREG(info.st_mode)) throw ReleaseError(path.string() + ": not a regular file");
        size_ = static_cast<size_t>(info.st_size);
        if (size_ == 0) return;
        void* data = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd.get(), 0);
        if (data == MAP_FAILED) throwErrno(path.string());
        data_ = static_cast<const char*>(data);
    }
    ~MappedFile() {
        if (data_) ::munmap(const_cast<char*>(data_), size_);
    }
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    std::string_view bytes() const { return {data_ ? data_ : "", size_}; }
    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
    const char* data_ = nullptr;
    size_t size_ = 0;
};

constexpr size_t kCompareBlock = 4096;
// The anchor searched for in a base file: long enough to be unique in compressed jar data, short
// enough to land inside the shared middle even when head or tail changed a lot.
constexpr std::uint64_t kLongestAnchor = 64 * 1024;

// Number of equal bytes at a[0..] and b[0..], at most `limit`.
std::uint64_t matchForward(const char* a, const char* b, std::uint64_t limit) {
    std::uint64_t n = 0;
    while (limit - n >= kCompareBlock && std::memcmp(a + n, b + n, kCompareBlock) == 0)
        n += kCompareBlock;
    while (n < limit && a[n] == b[n])
        ++n;
    return n;
}

// Number of equal bytes just before a and b (a[-1], b[-1], ...), at most `limit`.
std::uint64_t matchBackward(const char* a, const char* b, std::uint64_t limit) {
    std::uint64_t n = 0;
    while (limit - n >= kCompareBlock &&
           std::memcmp(a - n - kCompareBlock, b - n - kCompareBlock, kCompareBlock) == 0)
        n += kCompareBlock;
    while (n < limit && a[-1 - static_cast<std::ptrdiff_t>(n)] == b[-1 - static_cast<std::ptrdiff_t>(n)])
        ++n;
    return n;
}

// target[target .. target + length) equals base[base .. base + length).
struct Run {
    std::uint64_t target = 0;
    std::uint64_t base = 0;
    std::uint64_t length = 0;
    std::uint64_t targetEnd() const { return target + length; }
};

// The longest run of target[lo, hi) that `base` holds, found from anchors spread over the window
// (the middle first) and extended both ways as far as the bytes agree. Nothing when no anchor occurs.
std::optional<Run> longestRun(std::string_view target, std::uint64_t lo, std::uint64_t hi,
                              std::string_view base) {
    std::uint64_t window = hi - lo;
    if (window == 0 || base.empty()) return std::nullopt;
    std::uint64_t anchor = std::clamp<std::uint64_t>(window / 32, 1, kLongestAnchor);
    anchor = std::min<std::uint64_t>(anchor, base.size());
    std::optional<Run> best;
    for (std::uint64_t sixteenth : {8, 4, 12, 2, 6, 10, 14, 1, 3, 5, 7, 9, 11, 13, 15}) {
        std::uint64_t centre = lo + window / 16 * sixteenth + window % 16 * sixteenth / 16;
        std::uint64_t at = std::min(std::max(lo, centre - std::min(centre, anchor / 2)), hi - anchor);
        if (best && at >= best->target && at + anchor <= best->targetEnd()) continue;
        std::string_view needle = target.substr(at, anchor);
#if defined(__cpp_lib_boyer_moore_searcher)
        auto found = std::search(base.begin(), base.end(),
                                 std::boyer_moore_horspool_searcher(needle.begin(), needle.end()));
        if (found == base.end()) continue;
        std::uint64_t in = static_cast<std::uint64_t>(found - base.begin());
#else
        // libc++ has no searchers yet; the first match is the same either way, so patches are too.
        size_t found = base.find(needle);
        if (found == std::string_view::npos) continue;
        std::uint64_t in = found;
#endif
        std::uint64_t back = matchBackward(target.data() + at, base.data() + in, std::min(at - lo, in));
        std::uint64_t forward =
            matchForward(target.data() + at, base.data() + in, std::min(hi - at, base.size() - in));
        Run run{at - back, in - back, back + forward};
        if (!best || run.length > best->length) best = run;
    }
    return best;
}

void writeJson(const fs::path& file, const OrderedJson& document) {
    atomicWrite(file, document.dump(2) + "\n");
}

void requireForgeGame(const std::string& game) {
    if (!isForgeGame(game)) throw ReleaseError("unknown game key \"" + game + "\" (dravik or pelkm)");
}

// `file` described under its storage name.
PackFile storedAs(const fs::path& file) {
    PackFile stored = describe(file, {});
    stored.name = storageName(file, stored.sha256);
    return stored;
}

// Puts a copy of `file` into the storage folder under the name it is described by.
void putInStorage(const fs::path& file, const PackFile& stored, const fs::path& storage) {
    createFolders(storage);
    copyFileAtomically(file, storage / stored.name);
}

} // namespace

OrderedJson encode(const PackFile& file) {
    return {{"name", file.name}, {"bytes", file.bytes}, {"sha256", file.sha256}};
}

bool isForgeGame(std::string_view game) {
    return game == "dravik" || game == "pelkm";
}

std::uint64_t commonPrefix(const fs::path& first, const fs::path& second) {
    MappedFile a(first), b(second);
    return matchForward(a.bytes().data(), b.bytes().data(), std::min(a.bytes().size(), b.bytes().size()));
}

std::string storageName(const fs::path& file, const std::string& sha256) {
    std::string stem = file.stem().string();
    for (char& c : stem) {
        bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
                     c == '_' || c == '-';
        if (!plain) c = '-';
    }
    // A stem of dots alone would make a hidden or relative-looking name.
    if (stem.find_first_not_of('.') == std::string::npos) stem = "file" + stem;
    std::string extension = file.extension().string();
    for (char& c : extension)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.'))
            c = '-';
    return stem + "-" + sha256.substr(0, 12) + extension;
}

PackFile describe(const fs::path& file, std::string name) {
    std::error_code error;
    std::uintmax_t size = fs::file_size(file, error);
    if (error) throwSystemError(error, file.string());
    return PackFile{std::move(name), static_cast<std::uint64_t>(size), digest(file)};
}

OrderedJson buildMainRelease(const MainRelease& release, const fs::path& runtime, const fs::path& storage) {
    MappedFile oldJar(release.oldJar), newJar(release.newJar);
    std::string_view current = newJar.bytes();
    if (current.empty()) throw ReleaseError(release.newJar.string() + ": the new main mod jar is empty");
    std::string baseSHA256 = sha256Hex(oldJar.bytes());
    std::string releaseSHA256 = sha256Hex(current);

    std::uint64_t prefix = commonPrefix(release.oldJar, release.newJar);
    std::vector<std::string> compatible;
    for (const fs::path& jar : release.compatibleJars) {
        std::string sha256 = digest(jar);
        if (sha256 == releaseSHA256 || sha256 == baseSHA256)
            throw ReleaseError(jar.string() + ": a compatible jar must differ from the old and the new jar");
        if (std::find(compatible.begin(), compatible.end(), sha256) != compatible.end()) continue;
        compatible.push_back(sha256);
        prefix = std::min(prefix, commonPrefix(jar, release.newJar));
    }
    // An empty tail would be a download of nothing, which the storage cannot serve as a file.
    prefix = std::min<std::uint64_t>(prefix, current.size() - 1);
    std::string_view tail = current.substr(prefix);

    std::string baseJar = release.baseJar.empty() ? release.newJar.filename().string() : release.baseJar;
    if (!isPlainFileName(baseJar))
        throw ReleaseError("the main mod jar's name must be a plain file name, not \"" + baseJar + "\"");

    PackFile archive = storedAs(release.archive);
    putInStorage(release.archive, archive, storage);
    std::string tailSHA256 = sha256Hex(tail);
    PackFile patch{storageName(release.newJar.stem().string() + ".tail", tailSHA256), tail.size(),
                   tailSHA256};
    createFolders(storage);
    atomicWrite(storage / patch.name, tail);

    OrderedJson manifest{{"archive", encode(archive)},
                         {"patch", encode(patch)},
                         {"baseJar", baseJar},
                         {"baseSHA256", baseSHA256}};
    if (!compatible.empty()) manifest["compatibleSHA256"] = compatible;
    manifest["releaseSHA256"] = releaseSHA256;
    manifest["prefixBytes"] = prefix;
    // The launcher's own decoder must accept what is shipped.
    PackRelease::decode(Json::parse(manifest.dump()));
    createFolders(runtime);
    writeJson(runtime / "pack.json", manifest);
    return manifest;
}

DravikPatch buildPatch(const ForgePatch& input, const fs::path& runtime) {
    requireForgeGame(input.game);
    MappedFile newJar(input.newJar), storageJar(input.storageJar);
    std::string_view target = newJar.bytes();
    if (target.empty()) throw ReleaseError(input.newJar.string() + ": the new jar is empty");
    std::string sha256 = sha256Hex(target);

    struct Base {
        fs::path path;
        std::string sha256;
        Run run;
    };
    std::vector<Base> bases;
    Run storageRun = longestRun(target, 0, target.size(), storageJar.bytes()).value_or(Run{});
    bases.push_back({input.storageJar, sha256Hex(storageJar.bytes()), storageRun});
    if (bases.front().sha256 == sha256)
        throw ReleaseError(input.storageJar.string() + ": this is the new jar itself");
    std::uint64_t from = storageRun.target, to = storageRun.targetEnd();
    for (const fs::path& path : input.sources) {
        MappedFile source(path);
        std::string sourceSHA256 = sha256Hex(source.bytes());
        if (sourceSHA256 == sha256)
            throw ReleaseError(path.string() + ": a source cannot be the new jar itself");
        if (std::any_of(bases.begin(), bases.end(), [&](const Base& b) { return b.sha256 == sourceSHA256; }))
            continue;
        // Every base must hold the whole middle, so each source can only narrow it.
        Run run{from, 0, 0};
        if (to > from) {
            auto found = longestRun(target, from, to, source.bytes());
            if (!found)
                throw ReleaseError(path.string() + ": holds no part of the run shared with " +
                                   input.storageJar.string());
            run = *found;
        }
        from = run.target;
        to = run.targetEnd();
        bases.push_back({path, sourceSHA256, run});
    }

    DravikPatch patch;
    patch.count = to - from;
    patch.bytes = target.size();
    patch.sha256 = sha256;
    for (const Base& base : bases)
        patch.sources[base.sha256] = base.run.base + (from - base.run.target);
    patch.offset = patch.sources[bases.front().sha256];

    // Written and checked in a hidden folder beside the results, then moved in: a failed check leaves
    // the shipped files as they were.
    createFolders(runtime);
    const fs::path scratch = hiddenTempPath(runtime, ".release");
    RemovedOnExit removeScratch(scratch);
    createFolders(scratch);
    atomicWrite(DravikPatch::headFile(scratch, input.game), target.substr(0, from));
    atomicWrite(DravikPatch::tailFile(scratch, input.game), target.substr(to));
    writeJson(DravikPatch::descriptorFile(scratch, input.game), patch.encode());

    DravikPatch decoded = DravikPatch::read(scratch, input.game);
    if (decoded.encode() != patch.encode())
        throw ReleaseError("the written patch descriptor does not decode back");
    for (const Base& base : bases) {
        fs::path stage = hiddenTempPath(scratch, ".part");
        std::optional<std::uint64_t> start;
        if (&base != &bases.front()) start = decoded.sources.at(base.sha256);
        decoded.assemble(base.path, stage, scratch, input.game, start);
        if (digest(stage) != sha256)
            throw ReleaseError(base.path.string() +
                               ": the patch does not rebuild the new jar from this base");
        removeQuietly(stage);
    }
    for (auto file : {DravikPatch::headFile, DravikPatch::tailFile, DravikPatch::descriptorFile})
        replaceItem(file(runtime, input.game), file(scratch, input.game));
    return patch;
}

OrderedJson buildManifest(const ForgeManifest& input, const fs::path& runtime, const fs::path& storage) {
    requireForgeGame(input.game);
    DravikPatch patch = DravikPatch::read(runtime, input.game);
    PackFile clientbase = storedAs(input.clientbase);
    auto known = patch.sources.find(clientbase.sha256);
    if (known == patch.sources.end() || known->second != patch.offset)
        throw ReleaseError(input.clientbase.string() + ": not the storage base of " +
                           DravikPatch::descriptorFile(runtime, input.game).string() +
                           " (build the patch from it first)");
    PackFile customNpcs = storedAs(input.customNpcs);
    putInStorage(input.clientbase, clientbase, storage);
    putInStorage(input.customNpcs, customNpcs, storage);
    OrderedJson manifest{{"clientbase.jar", encode(clientbase)}, {"CustomNPCs.jar", encode(customNpcs)}};
    for (const auto& [name, file] : manifest.items())
        PackFile::decode(Json::parse(file.dump()));
    writeJson(runtime / (input.game + ".json"), manifest);
    return manifest;
}

// ---- The synthetic release ----

namespace {

void little(std::string& out, std::uint64_t value, int width) {
    for (int k = 0; k < width; ++k)
        out.push_back(static_cast<char>((value >> (8 * k)) & 0xFF));
}

// Pseudo-random bytes from a fixed generator: the same seed gives the same bytes everywhere (the
// Mersenne Twister's sequence is fixed by the language standard), and they do not compress, like the
// compressed entries of a real jar.
std::string noise(std::uint64_t seed, size_t size) {
    std::mt19937_64 generator(seed);
    std::string bytes;
    bytes.reserve(size + 8);
    while (bytes.size() < size)
        little(bytes, generator(), 8);
    bytes.resize(size);
    return bytes;
}

std::string manifestText(const std::string& title, const std::string& version) {
    return "Manifest-Version: 1.0\r\nImplementation-Title: " + title +
           "\r\nImplementation-Version: " + version + "\r\n\r\n";
}

// The main mod: only its last entry changes between versions, so versions share a long prefix.
std::string orvantaJar(std::uint64_t version) {
    return storedZip({{"META-INF/MANIFEST.MF", manifestText("Orvanta", "1.20.1")},
                      {"assets/orvanta/textures.bin", noise(11, 320 * 1024)},
                      {"net/kavrel/orvanta/Orvanta.class", noise(100 + version, 24 * 1024 + version * 512)}});
}

// The client jar of a Forge pack: its manifest (at the start) and last class change between versions,
// the bulk in the middle does not. Versions of different length shift the bulk, so the run starts at
// a different offset in every version. The bulk is a little over one copy piece of the assembly.
std::string clientbaseJar(std::uint64_t game, const std::string& version, std::uint64_t build) {
    return storedZip(
        {{"META-INF/MANIFEST.MF", manifestText("clientbase", version)},
         {"data/clientbase/bulk.bin", noise(1000 * game, 1024 * 1024 + 64 * 1024)},
         {"net/kavrel/clientbase/Client.class", noise(1000 * game + build, 12 * 1024 + build * 256)}});
}

std::string customNpcsJar(std::uint64_t game) {
    return storedZip({{"META-INF/MANIFEST.MF", manifestText("CustomNPCs", "1.20.1")},
                      {"noppes/npcs/CustomNpcs.class", noise(2000 * game, 96 * 1024)}});
}

const char* const kBelqarInstance = R"({
  "components": [
    {"cachedName": "LWJGL 3", "uid": "org.lwjgl3", "version": "3.3.1"},
    {"cachedName": "Minecraft", "important": true, "uid": "net.minecraft", "version": "1.20.1"}
  ],
  "formatVersion": 1
}
)";

void writeInput(const fs::path& file, std::string_view bytes) {
    createFolders(file.parent_path());
    atomicWrite(file, bytes);
}

} // namespace

std::string storedZip(const std::vector<ZipEntry>& entries) {
    // Version 1.0 from Unix 3.0, dated 1980-01-01 00:00 (the first time a ZIP can carry): no clock
    // and no time zone in the bytes.
    const zip::Style style{10, 0x031E, (1 << 5) | 1, 0, zip::Style::Utf8Flag::never, false};
    std::vector<zip::Entry> stored;
    for (const ZipEntry& entry : entries)
        stored.push_back({entry.name, entry.bytes, 0, 0100644});
    return zip::archive(stored, style);
}

SyntheticInputs writeSyntheticInputs(const fs::path& folder) {
    SyntheticInputs inputs;
    fs::path main = folder / "belqar";
    std::string base = orvantaJar(1);
    writeInput(main / "base/Orvanta.jar", base);
    writeInput(main / "compatible/Orvanta.jar", orvantaJar(2));
    writeInput(main / "release/Orvanta.jar", orvantaJar(3));
    writeInput(main / "Belqar.zip", storedZip({{"Belqar/mmc-pack.json", kBelqarInstance},
                                               {"Belqar/instance.cfg", "InstanceType=OneSix\nname=Belqar\n"},
                                               {"Belqar/minecraft/mods/Orvanta.jar", base}}));
    inputs.main = MainRelease{main / "Belqar.zip",
                              main / "base/Orvanta.jar",
                              main / "release/Orvanta.jar",
                              {main / "compatible/Orvanta.jar"},
                              "Orvanta.jar"};

    std::uint64_t seed = 1;
    for (const char* game : {"dravik", "pelkm"}) {
        fs::path pack = folder / game;
        writeInput(pack / "older/clientbase.jar", clientbaseJar(seed, "1.0", 1));
        writeInput(pack / "storage/clientbase.jar", clientbaseJar(seed, "1.1.0", 2));
        writeInput(pack / "release/clientbase.jar", clientbaseJar(seed, "1.2.0-hotfix", 3));
        writeInput(pack / "CustomNPCs.jar", customNpcsJar(seed));
        inputs.forge.push_back({ForgePatch{game,
                                           pack / "storage/clientbase.jar",
                                           pack / "release/clientbase.jar",
                                           {pack / "older/clientbase.jar"}},
                                pack / "CustomNPCs.jar"});
        ++seed;
    }
    return inputs;
}

void buildSyntheticRelease(const fs::path& runtime, const fs::path& storage) {
    const fs::path folder = hiddenTempPath(fs::temp_directory_path(), ".kavrel-release");
    RemovedOnExit removeFolder(folder);
    SyntheticInputs inputs = writeSyntheticInputs(folder);
    buildMainRelease(inputs.main, runtime, storage);
    for (const SyntheticInputs::Forge& forge : inputs.forge) {
        buildPatch(forge.patch, runtime);
        buildManifest({forge.patch.game, forge.patch.storageJar, forge.customNpcs}, runtime, storage);
    }
}

} // namespace kavrel::release
