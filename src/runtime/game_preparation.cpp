#include "runtime/game_preparation.h"
#include "platform/files.h"

#include "platform/system.h"

#include "core/crypto.h"
#include "core/errors.h"
#include "core/json.h"
#include "core/text.h"
#include "base/library_layout.h"
#include "runtime/download_engine.h"
#include "runtime/download_plan.h"
#include "runtime/forge.h"
#include "runtime/java_runtime.h"
#include "runtime/launch_arguments.h"
#include "runtime/metadata.h"
#include "runtime/repair_completed.h"
#include "services/game_auth.h"

#include <algorithm>
#include <charconv>
#include <set>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace kavrel {

namespace {

constexpr const char* kGameFiles = "Файлы Minecraft";
constexpr const char* kGameAssets = "Ресурсы Minecraft";
constexpr const char* kPreparingForge = "Подготавливаем Forge…";

constexpr const char* kDravikOptions = "lang:ru_ru\nrenderDistance:7\nsimulationDistance:5\nmaxFps:90\n";
constexpr const char* kDefaultOptions = "lang:ru_ru\n";

PackKind kindOf(const PreparationContext& context, const GamePack& pack) {
    if (pack.id == context.belqar) return PackKind::belqar;
    if (pack.id == context.pelkm) return PackKind::pelkm;
    if (pack.id == context.dravik) return PackKind::dravik;
    return PackKind::plain;
}

// White space and line breaks in the Unicode sense, so an address pasted with a no-break space still
// compares equal to the shipped one.
std::string_view trimmedUnicode(std::string_view text) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    int32_t start = 0;
    while (start < length) {
        int32_t next = start;
        UChar32 c;
        U8_NEXT(bytes, next, length, c);
        if (c < 0 || !u_isUWhiteSpace(c)) break;
        start = next;
    }
    int32_t end = length;
    while (end > start) {
        int32_t previous = end;
        UChar32 c;
        U8_PREV(bytes, start, previous, c);
        if (c < 0 || !u_isUWhiteSpace(c)) break;
        end = previous;
    }
    return text.substr(static_cast<size_t>(start), static_cast<size_t>(end - start));
}

// A JSON array of objects whose values are all strings: the only server-list shape the game reads.
bool isServerList(const OrderedJson& value) {
    if (!value.is_array()) return false;
    return std::all_of(value.begin(), value.end(), [](const OrderedJson& entry) {
        return entry.is_object() && std::all_of(entry.begin(), entry.end(),
                                                [](const OrderedJson& field) { return field.is_string(); });
    });
}

std::optional<std::string> addressOf(const OrderedJson& entry) {
    auto it = entry.find("address");
    if (it == entry.end()) return std::nullopt;
    return it->get<std::string>();
}

// The host of a trimmed, lower-cased address: the first piece before a colon, empty pieces skipped.
std::string_view hostOf(std::string_view address) {
    size_t start = address.find_first_not_of(':');
    if (start == std::string_view::npos) return {};
    return address.substr(start, address.find(':', start) - start);
}

// Writes `bytes` to `target` only when nothing is there yet; an existing file is never replaced.
void writeNew(const fs::path& target, std::string_view bytes) {
    RemovedOnExit temp(hiddenTempPath(target.parent_path(), ".part"));
    atomicWrite(temp.path(), bytes);
    // A hard link fails instead of replacing what is there, unlike a rename.
    linkNew(temp.path(), target);
}

// Copies a shipped file into the game folder: read whole, written atomically.
void copyShipped(const fs::path& source, const fs::path& target) {
    atomicWrite(target, readFileOrThrow(source));
}

} // namespace

std::vector<std::string> retiredHosts(const std::string& setting) {
    std::vector<std::string> hosts;
    size_t start = 0;
    while (start <= setting.size()) {
        size_t comma = std::min(setting.find(',', start), setting.size());
        std::string host = lowerCase(trimmedUnicode(std::string_view(setting).substr(start, comma - start)));
        if (!host.empty()) hosts.push_back(std::move(host));
        start = comma + 1;
    }
    return hosts;
}

void mergeServerList(const fs::path& shippedFile, const fs::path& file,
                     const std::vector<std::string>& retired) {
    createFolders(file.parent_path());
    const OrderedJson shipped = OrderedJson::parse(readFileOrThrow(shippedFile));
    if (!isServerList(shipped)) return;

    std::set<std::string> shippedAddresses;
    for (const auto& entry : shipped)
        if (auto address = addressOf(entry)) shippedAddresses.insert(*address);

    OrderedJson result = shipped;
    if (auto existing = readFile(file)) {
        const OrderedJson players = OrderedJson::parse(*existing, nullptr, false);
        if (!players.is_discarded() && isServerList(players)) {
            for (const auto& entry : players) {
                const std::string address = lowerCase(trimmedUnicode(addressOf(entry).value_or("")));
                const std::string_view host = hostOf(address);
                if (host.empty() || std::find(retired.begin(), retired.end(), host) != retired.end() ||
                    shippedAddresses.contains(address))
                    continue;
                result.push_back(entry);
            }
        }
        // The backup keeps the list from before the very first merge, so it is written only once.
        fs::path backup = file;
        backup += ".before-msk";
        if (!anythingAt(backup, Links::noFollow)) writeNew(backup, *existing);
    }
    atomicWrite(file, result.dump(2));
}

int packStyle(const fs::path& game) {
    std::string text = readFile(game / "config/fernholt.style").value_or("0");
    // A whole decimal integer, an optional sign included, and nothing else: no trimming.
    std::string_view digits = text;
    bool negative = false;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    if (digits.empty() ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return 1;
    unsigned long long n = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    if (error != std::errc() || end != digits.data() + digits.size()) return 1;
    if (negative && n != 0) return 1;
    return n <= 2 ? static_cast<int>(n) + 1 : 1;
}

namespace {

// The pack's game folder, created, with our default options unless the player has their own.
fs::path prepareGameFolder(const fs::path& instance, PackKind kind) {
    const fs::path game = gameFolder(instance);
    createFolders(game);
    // The player's own settings win over ours from the first start on.
    if (!anythingAt(game / "options.txt", Links::noFollow))
        atomicWrite(game / "options.txt", kind == PackKind::dravik ? kDravikOptions : kDefaultOptions);
    return game;
}

// The shared runtime in place: libraries, client jar and assets.
struct PreparedRuntime {
    std::vector<std::string> classPath;
    std::string assetIndex;
};

PreparedRuntime prepareRuntime(const PreparationContext& context, const RuntimeContext& runtime, bool usesForge) {
    const Settings& settings = context.settings;
    const Components minecraft = readComponent(context.resources, "minecraft");
    const Components lwjgl = readComponent(context.resources, "lwjgl");
    std::optional<Components> forge;
    if (usesForge) forge = readComponent(context.resources, "forge");
    const Components* forgeComponents = forge ? &*forge : nullptr;

    const std::vector<Download> gameFiles =
        planRuntimeDownloads(minecraft, lwjgl, forgeComponents, context.existingCache,
                             settings.versionMetadataOrigin, settings.versionDocumentSha1);
    PreparedRuntime prepared;
    for (const auto& library : classLibraries(minecraft, lwjgl, forgeComponents))
        prepared.classPath.push_back(library.path());
    transfer(runtime, gameFiles, kGameFiles, 0.18, 0.46);

    prepared.assetIndex = minecraft.assetIndex->id;
    const fs::path indexFile = context.runtime / ("assets/indexes/" + prepared.assetIndex + ".json");
    const AssetIndex assetIndex = decodeAssetIndex(readFileOrThrow(indexFile), indexFile.string());
    transfer(runtime, planAssetDownloads(assetIndex, context.existingCache, settings.assetStoreOrigin),
             kGameAssets, 0.46, 0.81);
    return prepared;
}

// Forge's libraries installed into the runtime; answers what its launch adds.
ForgeLaunch prepareForge(const PreparationContext& context, const fs::path& java) {
    const fs::path libraries = context.runtime / "libraries";
    context.progress(kPreparingForge, 0.84);
    installForge(java, libraries, context.runtime);
    return forgeLaunch(libraries);
}

// The files each pack needs besides the runtime; the main pack's server list also on a repair, which
// ends there.
void placePackFiles(const PreparationContext& context, PackKind kind, const fs::path& game,
                    const std::optional<GameCredential>& credential, PreparationMode mode, LaunchInputs& inputs) {
    const Settings& settings = context.settings;
    const fs::path shipped = context.resources / "Runtime";
    switch (kind) {
    case PackKind::belqar: {
        mergeServerList(shipped / "realms.json", game / "config/belqar/realms.json",
                        retiredHosts(settings.retiredServerHosts));
        if (mode == PreparationMode::repairOnly) throw RepairCompleted();
        // Refused before the agent is copied: a start without a lease leaves no new files behind.
        checkedModLease(credential);
        copyShipped(shipped / "orvanta-startup.jar", game / "orvanta-startup.jar");
        createFolders(game / "mods");
        copyShipped(shipped / "kavrelgames-activity.jar", game / "mods/kavrelgames-activity.jar");
        break;
    }
    case PackKind::pelkm:
        inputs.style = packStyle(game);
        break;
    case PackKind::dravik: {
        // The bytes that are checked are the bytes that are copied.
        const std::string agent = readFileOrThrow(shipped / "dravik-startup.jar");
        if (sha256Hex(agent) != settings.dravikStartupSha256) throw LauncherError(kDravikStartupChanged);
        atomicWrite(game / "dravik-startup.jar", agent);
        break;
    }
    case PackKind::plain:
        break;
    }
}

} // namespace

GameSession prepareGame(const PreparationContext& context, const GamePack& pack, const std::string& nickname,
                        GameWindowSize size, GameDestination destination,
                        const std::optional<GameCredential>& credential, PreparationMode mode) {
    const Settings& settings = context.settings;
    const PackKind kind = kindOf(context, pack);
    const RuntimeContext runtime{context.runtime, settings, context.progress};

    const fs::path instance = instanceFolder(context.instances, pack);
    const bool usesForge = gameUsesForge(instance);
    const fs::path game = prepareGameFolder(instance, kind);
    const PreparedRuntime prepared = prepareRuntime(context, runtime, usesForge);
    const fs::path java = findJava(runtime);

    LaunchInputs inputs;
    inputs.pack = kind;
    inputs.classPath = prepared.classPath;
    inputs.runtime = context.runtime;
    inputs.game = game;
    inputs.resources = context.resources;
    inputs.activityLedger = context.activityLedger;
    inputs.assetIndex = prepared.assetIndex;
    inputs.physicalMemory = context.physicalMemory;
    inputs.credential = credential;
    inputs.nickname = nickname;
    inputs.size = size;
    inputs.destination = address(destination, settings);
    inputs.authService = GameAuth::service(settings);
    inputs.minecraftAuthOrigin = settings.minecraftAuthOrigin;
    inputs.minecraftAccountOrigin = settings.minecraftAccountOrigin;
    if (usesForge) inputs.forge = prepareForge(context, java);
    placePackFiles(context, kind, game, credential, mode, inputs);

    GameSession session;
    session.arguments = launchArguments(inputs);
    session.java = java;
    session.game = game;
    session.log = instance / "kavrelgames-launch.log";
    session.authenticated = credential.has_value();
    return session;
}

} // namespace kavrel
