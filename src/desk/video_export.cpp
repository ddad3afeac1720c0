#include "desk/video_export.h"

#include "core/crypto.h"
#include "core/errors.h"
#include "platform/files.h"

namespace kavrel {

std::string proposedVideoName(const std::string& format) {
    return format == "mp4" ? "KavrelGames.mp4" : "KavrelGames.webm";
}

void exportVideo(const std::optional<fs::path>& target, const std::string& data) {
    std::string video;
    if (!target || !base64Decode(data, video) || video.size() <= kSmallestVideo)
        throw LauncherError(kNoVideo);
    atomicWrite(*target, video);
}

} // namespace kavrel
