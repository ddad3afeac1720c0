#include "desk/replays.h"

#include "core/errors.h"
#include "platform/files.h"

#include <algorithm>

namespace kavrel {

std::vector<std::string> replayNames(const fs::path& game, const std::string& nick) {
    std::vector<std::string> names;
    std::error_code error;
    for (auto it = fs::directory_iterator(game / "kv-replays", error);
         !error && it != fs::directory_iterator(); it.increment(error)) {
        std::string name = it->path().filename().string();
        if (name.starts_with(nick + "-") && name.ends_with(".json") && name.find('/') == std::string::npos)
            names.push_back(std::move(name));
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> replayListing(const fs::path& game, const std::string& nick) {
    std::vector<std::string> names = replayNames(game, nick);
    std::vector<std::string> listing(names.rbegin(),
                                     names.rbegin() + std::min(names.size(), kReplayListLimit));
    return listing;
}

Json readReplay(const fs::path& game, const std::string& nick, const std::string& file) {
    std::vector<std::string> names = replayNames(game, nick);
    if (std::find(names.begin(), names.end(), file) == names.end()) throw LauncherError(kReplayNotFound);

    fs::path path = game / "kv-replays" / file;
    std::error_code error;
    fs::file_status status = fs::symlink_status(path, error);
    if (error) throwSystemError(error, path.string());
    if (!fs::is_regular_file(status)) throw LauncherError(kReplayUnreadable);
    std::uintmax_t size = fs::file_size(path, error);
    if (error) throwSystemError(error, path.string());
    if (size > kReplaySizeLimit) throw LauncherError(kReplayUnreadable);

    auto parsed = parseJson(readFileOrThrow(path));
    if (!parsed) throw LauncherError(kReplayUnreadable);
    return *parsed;
}

} // namespace kavrel
