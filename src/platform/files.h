#pragma once
// The file-system calls the launcher makes below std::filesystem, each wrapped once: descriptors,
// reads and writes that survive interruptions, flushing to disk, atomic replacement and renames that
// never replace. A port to another system changes this file's implementation alone.
#include "core/errors.h"
#include "core/fs.h"

#include <cerrno>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kavrel {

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
    // Closes it now and reports a failed close (the last chance to hear of a failed write); throws
    // PlatformError naming `context`.
    void close(const std::string& context);

private:
    int fd_ = -1;
};

// Calls `call` again for as long as it fails with EINTR, and answers its last result.
template <typename Call>
auto retryingInterrupts(Call&& call) {
    for (;;) {
        auto result = call();
        if (result >= 0 || errno != EINTR) return result;
    }
}

enum class OpenMode {
    read,
    // Does not wait for a writer when the path turns out to be a FIFO.
    readNonBlocking,
    // An existing file, written from its start.
    writeExisting,
    // An existing file, every write at its end.
    append,
    // A new file; an existing file or a link in its place fails with EEXIST.
    createNew,
};

struct OpenOptions {
    OpenMode mode = OpenMode::read;
    // For OpenMode::createNew, before the umask.
    fs::perms permissions = fs::perms(0644);
};

// Opens `path` (never inherited by child processes). Throws PlatformError naming the path.
FileDescriptor openFile(const fs::path& path, OpenOptions options = {});
// The same, answering an empty descriptor when it cannot be opened.
FileDescriptor openFileIfPossible(const fs::path& path, OpenOptions options = {});

// Writes all of `bytes`, resuming after short writes and interruptions. Throws PlatformError naming
// `context`.
void writeAll(int fd, std::string_view bytes, const std::string& context);
// Reads what is there, up to `size` bytes: the count, 0 at the end. Throws PlatformError naming
// `context`.
size_t readSome(int fd, char* buffer, size_t size, const std::string& context);
// Reads up to `size` bytes at `offset` without moving the file position: the count, 0 at the end,
// nothing when the read fails.
std::optional<size_t> readAt(int fd, char* buffer, size_t size, std::uint64_t offset) noexcept;
// Moves the file position to `offset` from the start. Throws PlatformError naming `context`.
void seekTo(int fd, std::uint64_t offset, const std::string& context);
// Cuts the file to `size` bytes. Throws PlatformError naming `context`.
void truncateTo(int fd, std::uint64_t size, const std::string& context);
// Flushes the file's content to the disk. Throws PlatformError naming `context`. (macOS: fsync only
// reaches the drive's cache; fcntl F_FULLFSYNC is what reaches the disk.)
void flushToDisk(int fd, const std::string& context);
// Sets the permission bits exactly, not filtered by the umask. Throws PlatformError naming `context`.
void setPermissions(int fd, fs::perms permissions, const std::string& context);

// What the system says about an open file.
struct FileIdentity {
    bool regular = false;
    bool directory = false;
    std::uint64_t size = 0;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
};
std::optional<FileIdentity> identityOf(int fd) noexcept;
// The same for a path, links followed.
std::optional<FileIdentity> identityOf(const fs::path& path) noexcept;

// True for a regular file (links followed) that this process may execute.
bool isExecutableFile(const fs::path& path) noexcept;

enum class RenameMode {
    // The target is replaced when it exists (not a non-empty folder).
    replace,
    // An existing target fails with EEXIST and stays untouched.
    noReplace,
    // Both must exist and trade places in one step.
    exchange,
};
struct RenameOptions {
    RenameMode mode = RenameMode::replace;
};
// Renames on one volume (EXDEV otherwise). Throws PlatformError naming the target. (macOS: renamex_np
// with RENAME_EXCL for noReplace and RENAME_SWAP for exchange.)
void renameItem(const fs::path& from, const fs::path& to, RenameOptions options = {});

// A new name for an existing file; an existing target fails with EEXIST, never replaced. Throws
// PlatformError naming the new name.
void linkNew(const fs::path& existing, const fs::path& name);

// A new folder whose permissions are `permissions` before the umask; creating it is never done
// through a link. An existing folder is accepted or fails with EEXIST as `existing` says.
enum class IfFolderExists { fail, accept };
struct FolderOptions {
    fs::perms permissions = fs::perms(0755);
    IfFolderExists existing = IfFolderExists::fail;
};
void makeFolder(const fs::path& folder, FolderOptions options = {});

// A whole file mapped read-only into memory, for reading it once from start to end.
class MappedFile {
public:
    // Nothing when it cannot be mapped; an empty file maps to no bytes.
    static std::optional<MappedFile> map(int fd, size_t size) noexcept;
    MappedFile(MappedFile&& other) noexcept;
    MappedFile& operator=(MappedFile&&) = delete;
    MappedFile(const MappedFile&) = delete;
    ~MappedFile();
    const char* data() const { return data_; }
    size_t size() const { return size_; }
    // The pages of a read range are not needed again.
    void release(size_t offset, size_t length) const noexcept;

private:
    MappedFile(const char* data, size_t size) : data_(data), size_(size) {}
    const char* data_ = nullptr;
    size_t size_ = 0;
};

// Whole file as bytes; nothing when it cannot be opened or read.
std::optional<std::string> readFile(const fs::path& path);
// Whole file as bytes; throws PlatformError when it cannot be read.
std::string readFileOrThrow(const fs::path& path);

// Atomic write of a small file. Contract: the bytes go to a hidden temporary file in the target's
// folder, are flushed to disk, and the file is renamed over the target. Readers see either the old
// content or the new, never a mix; after a crash the target holds one of the two and at most a stray
// hidden temporary file remains. The folder itself is not created. Throws PlatformError.
void atomicWrite(const fs::path& target, std::string_view bytes, fs::perms mode = fs::perms(0644));

// Replaces `target` by `replacement` (which is consumed). Same volume: one rename. Other volume: a copy
// to a hidden temporary file next to the target, then a rename, then the replacement is removed. A
// folder is swapped with the replacement folder atomically (same volume only) and the old one removed.
// Throws PlatformError; the target is untouched on failure.
void replaceItem(const fs::path& target, const fs::path& replacement);

// Copies a regular file to `target` through a hidden temporary file and a rename.
void copyFileAtomically(const fs::path& source, const fs::path& target);

} // namespace kavrel
