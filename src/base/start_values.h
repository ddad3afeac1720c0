#pragma once
// The small values that describe a start besides the pack: the game window's size, the server to
// join, and the test whether the recorded game process is alive.
#include "platform/screen_size.h"
#include "core/fs.h"

#include <optional>
#include <string>

namespace kavrel {

struct Settings;

struct GameWindowSize {
    int width = 1280;
    int height = 720;
    // From the page's resolution string. "auto" takes the main screen's visible frame (the default
    // size when there is no screen); only the six listed sizes are taken apart, exactly as written.
    static GameWindowSize from(const std::optional<std::string>& resolution,
                               const std::optional<ScreenSize>& screen = std::nullopt);
    bool operator==(const GameWindowSize&) const = default;
};

enum class GameDestination { journey, moscow, asia, local };

// "host:25565" for the two game servers, nothing for journey and local.
std::optional<std::string> address(GameDestination destination, const Settings& settings);

// True when the file holds, with nothing else, the decimal identifier (> 1) of a live process.
bool hasGame(const fs::path& gamePID);

} // namespace kavrel
