#pragma once
// The launch log scanned for the failures players meet most: the end of the log, where a crash
// leaves its cause, searched for known words.
#include "core/fs.h"

#include <array>
#include <string>
#include <vector>

namespace kavrel {

// How much of the log's end is read: a crash report fits, a long session's chatter does not.
inline constexpr std::uintmax_t kLogTail = 98'304;

inline constexpr std::array<const char*, 15> kLogPatterns = {"OutOfMemoryError",
                                                             "Java heap space",
                                                             "No space left",
                                                             "AccessDeniedException",
                                                             "UnsatisfiedLinkError",
                                                             "UnsupportedClassVersionError",
                                                             "MixinApplyError",
                                                             "GLFW error",
                                                             "Connection timed out",
                                                             "Failed to verify",
                                                             "UnknownHostException",
                                                             "ZipException",
                                                             "Corrupt",
                                                             "InvalidModFile",
                                                             "OpenGL"};

// The patterns, in the table's order, that the last kLogTail bytes of `log` contain, compared without
// regard to case (invalid UTF-8 is replaced first). A log that cannot be opened gives none; a read
// failure is thrown.
std::vector<std::string> scanLog(const fs::path& log);

} // namespace kavrel
