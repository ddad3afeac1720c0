#pragma once
// The game's overlay settings, "kv-overlay.json" in the game folder, written as the page sends them.
#include "core/fs.h"
#include "core/json.h"

namespace kavrel {

// The largest settings file the overlay mod reads.
inline constexpr size_t kOverlayLimit = 32'767;

// Writes `overlay` as JSON to `game`'s "kv-overlay.json" when `game` exists and the JSON has at most
// kOverlayLimit bytes; answers whether it was written. A larger JSON or a missing game folder writes
// nothing. A write failure is thrown.
bool writeOverlay(const fs::path& game, const Json& overlay);

} // namespace kavrel
