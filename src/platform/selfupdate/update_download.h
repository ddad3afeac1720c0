#pragma once
// The update archive's download: over HTTPS only, resumed from the bytes an earlier attempt left in
// the partial file, and never longer than the feed says.
#include "core/fs.h"

#include <atomic>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace kavrel {

class UpdateDownloadError : public std::runtime_error {
  public:
    enum class Reason { transfer, tooLong, cancelled };
    UpdateDownloadError(Reason reason, const std::string& what) : std::runtime_error(what), reason(reason) {}
    Reason reason;
};

struct UpdateDownloadRequest {
    std::string url;
    // The feed's length; the transfer stops as soon as the file would grow beyond it.
    std::uint64_t length = 0;
    // The partial file: its bytes are kept and continued with a range request.
    fs::path partial;
    // Trusted authorities instead of the system's, when not empty (development builds).
    std::string caBundle;
    // Checked while bytes arrive; set from another thread to stop the transfer.
    const std::atomic<bool>* cancelled = nullptr;
};

// Blocks until the partial file holds as many bytes as the server sent. Throws UpdateDownloadError.
void downloadUpdate(const UpdateDownloadRequest& request);

} // namespace kavrel
