#pragma once
// Minecraft's "options.txt" as the desk edits it: only keys from an allowed list are read or written,
// and a rewrite keeps every other line the player has, in its place.
#include "core/fs.h"
#include "core/json.h"

namespace kavrel {

inline constexpr const char* kOptionsRefused = "Проверь установку и настройки.";

// The options of `game`'s "options.txt" whose keys are allowed, as an object of string to string (a
// later line wins). A file that cannot be read counts as the single line "lang:ru_ru". Never throws.
Json readOptions(const fs::path& game);

// Sets `values` (an object of string to string) in `game`'s "options.txt" and answers the options as
// read before the change. Every key must be allowed and every value a plain word of at most 160
// characters, and `game` must exist; otherwise LauncherError(kOptionsRefused) and the file is left
// exactly as it was. Lines without a content and lines of the keys being set are dropped, the new
// lines are appended, and the text is written atomically. A file that exists but cannot be read is
// not replaced: its read failure is thrown, as is a write failure.
Json applyOptions(const fs::path& game, const Json& values);

bool isAllowedOptionKey(const std::string& key);
bool isAllowedOptionValue(const std::string& value);

} // namespace kavrel
