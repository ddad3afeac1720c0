#include "desk/overlay_settings.h"

#include "platform/files.h"

namespace kavrel {

bool writeOverlay(const fs::path& game, const Json& overlay) {
    std::string bytes = overlay.dump(-1, ' ', false, Json::error_handler_t::replace);
    std::error_code error;
    if (bytes.size() > kOverlayLimit || !fs::is_directory(game, error)) return false;
    atomicWrite(game / "kv-overlay.json", bytes);
    return true;
}

} // namespace kavrel
