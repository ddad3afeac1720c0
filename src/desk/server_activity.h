#pragma once
// The server activity ledger that the game's activity mod fills: play seconds per server.
#include "core/fs.h"

#include <cstdint>
#include <map>
#include <string>

namespace kavrel {

// Report name ("Orvanta · Москва", ...) → seconds. Never fails: an unreadable or non-ASCII ledger
// gives nothing, malformed lines and unknown keys are skipped, a later line for a key wins.
std::map<std::string, std::int64_t> serverActivity(const fs::path& ledger);

} // namespace kavrel
