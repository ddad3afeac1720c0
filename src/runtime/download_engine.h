#pragma once
// The download engine for the game runtime: libraries, the client jar, the version document, the
// asset index and objects, the Java archive. A file that is present and verifies is never fetched
// again; a verified copy in an existing Prism Launcher folder is copied instead; everything else is
// fetched by a /usr/bin/curl child restricted to HTTPS, with the maker's runtime mirror as a fallback
// for the public library, Forge and LWJGL stores and the Temurin archive. New content lands under a
// hidden temporary name and moves into place only after it verifies.
#include "base/settings.h"
#include "core/fs.h"
#include "core/progress.h"
#include "runtime/metadata.h"

#include <chrono>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace kavrel {

inline constexpr const char* kDownloadNotVerified = "Загрузка не прошла проверку.";

// The texts of a file that could not be fetched or fetched damaged, by the file's name.
std::string downloadFailedMessage(const std::string& fileName);
std::string damagedFileMessage(const std::string& fileName);

// Where the runtime lives and how its transfers report. `progress` is called from the download
// workers, several at once; it must be thread-safe (the launcher's hops to the main thread).
struct RuntimeContext {
    fs::path runtime;
    const Settings& settings;
    ProgressCallback progress;
};

// The shared work cursor of one parallel transfer.
class TransferQueue {
  public:
    // The next index below `count` to work on; nothing once an error is recorded or all are handed out.
    std::optional<size_t> next(size_t count);
    // Counts one finished download and answers the new count.
    size_t success();
    // Records an error; the first one wins.
    void fail(std::exception_ptr error);
    // Whether an error was recorded.
    bool failed();
    // Throws the recorded error, if any.
    void check();

  private:
    std::mutex lock_;
    size_t cursor_ = 0;
    std::exception_ptr error_;
    size_t complete_ = 0;
};

// Parallel download workers per transfer.
inline constexpr size_t kTransferWorkers = 14;

// What one finished download reports: for the i-th of n completions, a message and a fraction
// between `from` and `to`, or nothing when this completion is not reported. Every step-th completion
// and the last are reported (step 4 below 112 files, else n / 28: about 28 reports per transfer);
// after the first 0.8 s the message carries the count, "label · i/n".
struct TransferReport {
    std::string message;
    double fraction;
};
std::optional<TransferReport> transferReport(const std::string& label, size_t i, size_t n, double from,
                                             double to, std::chrono::steady_clock::duration elapsed);

// Fetches every download on kTransferWorkers threads and reports progress between `from` and `to`
// under `label`. After the first failure no new download starts; the workers finish the file they hold
// and the first error is thrown. Blocks the calling thread.
void transfer(const RuntimeContext& context, const std::vector<Download>& downloads, const std::string& label,
              double from, double to);

// Brings one file into place under the runtime folder: nothing when it verifies, else a verified
// cached copy or a download. Throws LauncherError (downloadFailedMessage, damagedFileMessage) or the
// file system's error. A temporary file never outlives the call.
void obtain(const RuntimeContext& context, const Download& download);

// Fetches `url` into `destination` until `verify` answers true: at the address itself, then at the
// runtime mirror (when the file may come from there and `hash` — 40 or 64 hexadecimal digits — names it
// there), then at the address again. `limit` is curl's total time per attempt in seconds. A throwing
// `verify` counts as false. Throws LauncherError(kDownloadNotVerified) when every address failed.
void runtimeDownload(const Settings& settings, const std::string& url, const std::string& hash,
                     const fs::path& destination, int limit, const std::function<bool()>& verify);

// Whether the file is a regular file of the artifact's size (when given) whose SHA-1, as lower-case
// hexadecimal text, equals artifact.sha1 exactly. Any failure to read answers false.
bool verifies(const fs::path& file, const Artifact& artifact);

} // namespace kavrel
