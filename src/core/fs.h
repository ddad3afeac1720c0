#pragma once
// File helpers shared by every subsystem. Nothing is overwritten by unchecked content: new content
// is written under a hidden temporary name next to its target and then renamed into place.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace kavrel {

namespace fs = std::filesystem;

// Whole file as bytes; nothing when it cannot be opened or read.
std::optional<std::string> readFile(const fs::path& path);
// Whole file as bytes; throws PlatformError when it cannot be read.
std::string readFileOrThrow(const fs::path& path);

// "." + a new UUID + suffix, in `folder`: the hidden temporary name for content on its way to a
// target in that folder (same volume, so the final rename is atomic).
fs::path hiddenTempPath(const fs::path& folder, std::string_view suffix = ".part");

// Atomic write of a small file. Contract: the bytes go to a hidden temporary file in the target's
// folder, are flushed to disk (fsync), and the file is renamed over the target. Readers see either
// the old content or the new, never a mix; after a crash the target holds one of the two and at most
// a stray hidden temporary file remains. The folder itself is not created. Throws PlatformError.
void atomicWrite(const fs::path& target, std::string_view bytes, fs::perms mode = fs::perms(0644));

// Replaces `target` by `replacement` (which is consumed). Same volume: one rename. Other volume: a copy
// to a hidden temporary file next to the target, then a rename, then the replacement is removed. A
// folder is swapped with the replacement folder atomically (same volume only) and the old one removed.
// Throws PlatformError; the target is untouched on failure.
void replaceItem(const fs::path& target, const fs::path& replacement);

// Copies a regular file to `target` through a hidden temporary file and a rename.
void copyFileAtomically(const fs::path& source, const fs::path& target);

// Creates a folder with its parents; throws PlatformError.
void createFolders(const fs::path& folder);

// Removes a file or folder tree, ignoring every failure (clean-up paths).
void removeQuietly(const fs::path& path) noexcept;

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
    // Keeps the path: it was moved into place, or it must stay for the next run.
    void release() { path_.clear(); }

private:
    fs::path path_;
};

// A file descriptor closed on destruction.
class FileDescriptor {
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() { reset(); }
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.release()) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    int release() {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void reset(int fd = -1) noexcept;

private:
    int fd_ = -1;
};

} // namespace kavrel
