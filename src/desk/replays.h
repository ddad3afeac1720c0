#pragma once
// The replays the game writes into "kv-replays": files named after the player ("<nick>-….json").
#include "core/fs.h"
#include "core/json.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kavrel {

inline constexpr const char* kReplayNotFound = "Повтор не найден.";
inline constexpr const char* kReplayUnreadable = "Не удалось прочитать запись.";
inline constexpr size_t kReplayListLimit = 30;
inline constexpr std::uintmax_t kReplaySizeLimit = 2'999'999;

// The player's replay names in `game`'s "kv-replays", ascending (a missing or unreadable folder: none).
std::vector<std::string> replayNames(const fs::path& game, const std::string& nick);

// The 30 greatest of them, greatest first: the newest, since the game stamps the time into the name.
std::vector<std::string> replayListing(const fs::path& game, const std::string& nick);

// One replay of the player, parsed. Any of the player's replays may be read, not only the listed
// ones. Throws LauncherError(kReplayNotFound) for a name that is not one of them,
// LauncherError(kReplayUnreadable) for anything but a regular file of at most kReplaySizeLimit bytes
// or for content that is not JSON, and the file system's errors.
Json readReplay(const fs::path& game, const std::string& nick, const std::string& file);

} // namespace kavrel
