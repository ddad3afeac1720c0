#pragma once
// Saving a video the page recorded (MP4 or WebM, sent Base64-encoded) to the file the player chose.
#include "core/fs.h"

#include <optional>
#include <string>

namespace kavrel {

inline constexpr const char* kNoVideo = "Нет видео";
// A recording of this size or less holds no frame: the recorder's header alone.
inline constexpr size_t kSmallestVideo = 100;

// "KavrelGames.mp4" for the format "mp4", "KavrelGames.webm" for anything else.
std::string proposedVideoName(const std::string& format);

// Decodes `data` and writes it atomically to `target`. Throws LauncherError(kNoVideo) without a
// target, for text that is not Base64, or for 100 bytes or fewer; the write's errors otherwise.
void exportVideo(const std::optional<fs::path>& target, const std::string& data);

} // namespace kavrel
