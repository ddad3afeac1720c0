#pragma once
// The check a release archive passes before anything of it is unpacked: it must be a plain ZIP of one
// Prism instance. The archive is read only through unzip's zipinfo listings; nothing is extracted.
#include "core/fs.h"

#include <string>

namespace kavrel {

// Every refusal of the inspection: too large, too many entries, links or special files, unsafe or
// colliding names, or not exactly one instance description.
inline constexpr const char* kNotPlainArchive =
    "Нужен обычный ZIP одной сборки Prism без ссылок и специальных файлов.";

// Archives that would unpack to this many bytes or more are refused.
inline constexpr long long kMaxUnpackedBytes = 8'000'000'000;
// The most entries an archive may have.
inline constexpr size_t kMaxArchiveEntries = 30'000;

// Returns the archive-relative folder that holds "mmc-pack.json", without a trailing slash; empty when
// it lies at the top of the archive. Blocks while unzip lists the archive three times.
// Throws LauncherError(kNotPlainArchive) for an archive that is not a plain archive of one instance,
// the runner's LauncherError when unzip fails or prints text that is not UTF-8, and PlatformError when
// unzip cannot be started.
std::string inspect(const fs::path& archive);

} // namespace kavrel
