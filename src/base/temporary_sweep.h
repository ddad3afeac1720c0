#pragma once
// What a killed launcher leaves behind: hidden temporary files of downloads and atomic writes, staging
// folders of unpacked archives and of Java runtimes. Each is made under a name only the launcher makes
// (a fresh UUID inside it) and is useless once its operation is gone, so the next start removes it.
#include "core/fs.h"

#include <chrono>
#include <string_view>

namespace kavrel {

inline constexpr std::chrono::seconds kSweepMargin{2};

// "." + UUID, or "." + a lowercase tag + "-" + UUID, then ".part" or ".partial".
bool isTemporaryFileName(std::string_view name);
// ".kavrelgames-stage-" + UUID, "Java-" + UUID.
bool isStagingFolderName(std::string_view name);

// Removes the launcher's own leftovers, and nothing else, from its own folders: the data folder
// `storage` (runtime and libraries included) and, in the library, its staging folders, the tops of the
// packs' instances ("kavrelgames-" + id) and their game folders' content and config folders. Links are
// never followed, nor removed, and a link never counts as one of these folders. Only what was last
// changed a margin before `startedAt` goes (file times are coarser than the clock): this run's own
// writes, already under way on other threads, stay.
// Failures are ignored: what cannot be removed now is tried again at the next start. Blocks; call it on
// `worker`.
void sweepTemporaries(const fs::path& storage, const fs::path& library,
                      fs::file_time_type startedAt) noexcept;

} // namespace kavrel
