#pragma once
// Turns a request to start a pack into a ready launch: the pack's game folder with default options,
// the Minecraft 1.20.1 libraries, client jar and assets, Java 17, Forge when the pack uses it, the
// per-pack files, and the complete argument list. Also the desk's repair, which stops before anything
// that only a start needs.
#include "base/game_pack.h"
#include "base/settings.h"
#include "base/start_values.h"
#include "core/fs.h"
#include "core/progress.h"
#include "runtime/game_session.h"
#include "services/game_credential.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kavrel {

inline constexpr const char* kDravikStartupChanged = "Повреждена заставка Dravik. Обнови лаунчер.";

// A start prepares everything; the desk's repair stops after the main pack's shared files.
enum class PreparationMode { start, repairOnly };

// What a preparation works with besides the request itself.
struct PreparationContext {
    // The library folder that holds the pack instances.
    fs::path instances;
    // The shared Minecraft 1.20.1 runtime folder.
    fs::path runtime;
    // The application's resources (the "Runtime/" metadata and per-pack files); read only.
    fs::path resources;
    // An existing Prism Launcher data folder, a source of verified copies.
    fs::path existingCache;
    // The server activity ledger the main pack's activity mod writes.
    fs::path activityLedger;
    const Settings& settings;
    // Called from download workers too, several at once: must be thread-safe.
    ProgressCallback progress;
    // The ids of the three built-in packs; every other pack is plain.
    std::string belqar;
    std::string pelkm;
    std::string dravik;
    // Installed memory in bytes.
    std::uint64_t physicalMemory = 0;
};

// Prepares the pack's launch and returns it. Blocks for the whole preparation, downloads included;
// never call it on the main thread. Throws the first failure (files already placed stay), and
// RepairCompleted for the main pack in repair-only mode once its shared files and server list are in
// place.
GameSession prepareGame(const PreparationContext& context, const GamePack& pack, const std::string& nickname,
                        GameWindowSize size, GameDestination destination,
                        const std::optional<GameCredential>& credential, PreparationMode mode);

// The main pack's server list: merges the shipped list `shipped` (a JSON array of objects with string
// values) into the player's `file`, creating its folder. The shipped entries come first; the player's
// own entries follow unless they have no host, point at a retired host or repeat a shipped address.
// The first merge keeps the player's old file as `file` + ".before-msk". A shipped file of another
// shape leaves the player's file alone. Throws the read, JSON or file system error.
void mergeServerList(const fs::path& shipped, const fs::path& file,
                     const std::vector<std::string>& retiredHosts);

// The retired hosts of a comma-separated setting, trimmed and lower-cased, empty pieces skipped.
std::vector<std::string> retiredHosts(const std::string& setting);

// The PELK M Dock-icon style, 1 to 3, from the number the pack's style file holds.
int packStyle(const fs::path& game);

} // namespace kavrel
