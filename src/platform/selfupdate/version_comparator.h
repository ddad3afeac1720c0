#pragma once
// Versions compared the way Sparkle's standard comparator compares an appcast's versions: split into
// runs of digits, runs of other characters and single separators; numbers compare by value, text by
// characters; "1.0" is newer than "1.0b2" and "1.0.1" newer than "1.0".
#include <string_view>

namespace kavrel {

// Negative when `a` is older than `b`, zero when the same, positive when newer.
int compareVersions(std::string_view a, std::string_view b);

} // namespace kavrel
