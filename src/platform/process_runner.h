#pragma once
// The one way the launcher runs a system tool to completion, and the SHA-256 of a file.
#include "core/fs.h"

#include <optional>
#include <string>
#include <vector>

namespace kavrel {

// The failure of a tool, whatever its exit status or output.
inline constexpr const char* kToolFailed = "Не удалось обработать файл сборки.";

// Runs `path` with `arguments` and returns its standard output. With `logFd`, standard output and
// standard error go to that descriptor and the result is empty; without it, standard output is read
// through a pipe (whole, into memory) and standard error goes to /dev/null. Standard input is
// /dev/null. Blocks the calling thread; never call it on the main thread.
// Throws PlatformError when the tool cannot be started, LauncherError(kToolFailed) on a non-zero exit
// status or output that is not UTF-8.
std::string run(const std::string& path, const std::vector<std::string>& arguments,
                const std::optional<fs::path>& directory = std::nullopt, std::optional<int> logFd = std::nullopt);

// SHA-256 of a file as 64 lowercase hexadecimal digits, read in 2 MiB pieces (constant memory).
// Throws PlatformError when the file cannot be opened or read.
std::string digest(const fs::path& file);

// The size of one read of digest().
inline constexpr size_t kDigestChunk = 2 * 1024 * 1024;

} // namespace kavrel
