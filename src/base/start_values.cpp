#include "base/start_values.h"

#include "base/settings.h"
#include "platform/files.h"
#include "platform/process.h"

#include <array>
#include <charconv>
#include <string_view>

namespace kavrel {

GameWindowSize GameWindowSize::from(const std::optional<std::string>& resolution,
                                    const std::optional<ScreenSize>& screen) {
    if (!resolution) return {};
    if (*resolution == "auto") {
        if (!screen) return {};
        return {screen->width, screen->height};
    }
    static constexpr std::array<GameWindowSize, 6> known{{
        {1280, 720}, {1366, 768}, {1600, 900}, {1920, 1080}, {2560, 1440}, {3840, 2160}}};
    for (const auto& size : known)
        if (*resolution == std::to_string(size.width) + "x" + std::to_string(size.height)) return size;
    return {};
}

std::optional<std::string> address(GameDestination destination, const Settings& settings) {
    switch (destination) {
    case GameDestination::moscow: return settings.moscowHost + ":25565";
    case GameDestination::asia: return settings.asiaHost + ":25565";
    case GameDestination::journey:
    case GameDestination::local: return std::nullopt;
    }
    return std::nullopt;
}

bool hasGame(const fs::path& gamePID) {
    auto text = readFile(gamePID);
    if (!text || text->empty()) return false;
    std::string_view digits = *text;
    // A leading "+" is accepted as the platform's integer parsing does; from_chars takes only "-".
    if (digits.front() == '+') digits.remove_prefix(1);
    if (digits.empty() || digits.front() == '+') return false;
    int pid = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
    if (error != std::errc() || end != digits.data() + digits.size()) return false;
    if (pid <= 1) return false;
    return processExists(pid);
}

} // namespace kavrel
