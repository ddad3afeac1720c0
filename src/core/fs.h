#pragma once
// Portable file helpers shared by every subsystem, in std::filesystem terms. What needs the operating
// system itself (descriptors, flushing to disk, atomic replacement) is in platform/files.h.
#include <filesystem>
#include <string_view>
#include <utility>

namespace kavrel {

namespace fs = std::filesystem;

// "." + a new UUID + suffix, in `folder`: the hidden temporary name for content on its way to a
// target in that folder (same volume, so the final rename is atomic).
fs::path hiddenTempPath(const fs::path& folder, std::string_view suffix = ".part");

// Creates a folder with its parents; throws PlatformError.
void createFolders(const fs::path& folder);

// Removes a file or folder tree, ignoring every failure (clean-up paths).
void removeQuietly(const fs::path& path) noexcept;

// Whether a symbolic link at the end of a path counts as what it points to.
enum class Links { follow, noFollow };

// True when something is at `path`: with Links::noFollow a dangling link counts, with Links::follow
// only what a link leads to. A path that cannot be examined counts as nothing there.
bool anythingAt(const fs::path& path, Links links);

// Removes a file or folder tree when it goes out of scope, whatever the way out, unless released:
// temporary files and staging folders never outlive the operation that made them.
class RemovedOnExit {
public:
    explicit RemovedOnExit(fs::path path) : path_(std::move(path)) {}
    ~RemovedOnExit() {
        if (!path_.empty()) removeQuietly(path_);
    }
    RemovedOnExit(const RemovedOnExit&) = delete;
    RemovedOnExit& operator=(const RemovedOnExit&) = delete;
    const fs::path& path() const { return path_; }
    // Keeps the path: it was moved into place, or it must stay for the next run.
    void release() { path_.clear(); }

private:
    fs::path path_;
};

} // namespace kavrel
