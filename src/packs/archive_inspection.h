#pragma once
// The check a release archive passes before anything of it is unpacked: it must be a plain ZIP of one
// Prism instance. The archive is read through unzip's zipinfo listings and its own central directory,
// and the two must agree; nothing is extracted. Then the unpacking itself, watched.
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
std::string inspect(const fs::path& archive, long long maxBytes = kMaxUnpackedBytes);

// Unpacks an inspected archive into the empty folder `destination` with unzip (which never asks a
// question and never replaces an entry by another), stopping it as soon as the bytes written pass
// `maxBytes`. Afterwards everything below `destination` must be a regular file or a folder, examined
// without following links. Throws LauncherError(kNotPlainArchive) for an archive that wrote too much or
// made anything else, LauncherError(failure) when unzip fails, PlatformError when it cannot be started.
// What was written stays in `destination` for the caller to remove.
void unpack(const fs::path& archive, const fs::path& destination, const std::string& failure,
            long long maxBytes = kMaxUnpackedBytes);

} // namespace kavrel
