#include "platform/files.h"

#include <cstdio>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kavrel {

namespace {

int openFlags(OpenMode mode) {
    switch (mode) {
    case OpenMode::read:
        return O_RDONLY;
    case OpenMode::readNonBlocking:
        return O_RDONLY | O_NONBLOCK;
    case OpenMode::writeExisting:
        return O_WRONLY;
    case OpenMode::append:
        return O_WRONLY | O_APPEND;
    case OpenMode::createNew:
        return O_WRONLY | O_CREAT | O_EXCL;
    }
    return O_RDONLY;
}

std::optional<FileIdentity> identityFrom(const struct stat& info) {
    return FileIdentity{S_ISREG(info.st_mode), S_ISDIR(info.st_mode), static_cast<std::uint64_t>(info.st_size),
                        static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

} // namespace

void FileDescriptor::reset(int fd) noexcept {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
}

void FileDescriptor::close(const std::string& context) {
    if (::close(release()) != 0) throwErrno(context);
}

FileDescriptor openFileIfPossible(const fs::path& path, OpenOptions options) {
    const int flags = openFlags(options.mode) | O_CLOEXEC;
    return FileDescriptor(
        retryingInterrupts([&] { return ::open(path.c_str(), flags, static_cast<mode_t>(options.permissions)); }));
}

FileDescriptor openFile(const fs::path& path, OpenOptions options) {
    FileDescriptor fd = openFileIfPossible(path, options);
    if (!fd) throwErrno(path.string());
    return fd;
}

void writeAll(int fd, std::string_view bytes, const std::string& context) {
    while (!bytes.empty()) {
        ssize_t n = retryingInterrupts([&] { return ::write(fd, bytes.data(), bytes.size()); });
        if (n < 0) throwErrno(context);
        bytes.remove_prefix(static_cast<size_t>(n));
    }
}

size_t readSome(int fd, char* buffer, size_t size, const std::string& context) {
    ssize_t n = retryingInterrupts([&] { return ::read(fd, buffer, size); });
    if (n < 0) throwErrno(context);
    return static_cast<size_t>(n);
}

std::optional<size_t> readAt(int fd, char* buffer, size_t size, std::uint64_t offset) noexcept {
    ssize_t n = retryingInterrupts([&] { return ::pread(fd, buffer, size, static_cast<off_t>(offset)); });
    if (n < 0) return std::nullopt;
    return static_cast<size_t>(n);
}

void seekTo(int fd, std::uint64_t offset, const std::string& context) {
    const auto position = static_cast<off_t>(offset);
    if (position < 0 || static_cast<std::uint64_t>(position) != offset) throwErrno(EOVERFLOW, context);
    if (::lseek(fd, position, SEEK_SET) < 0) throwErrno(context);
}

void truncateTo(int fd, std::uint64_t size, const std::string& context) {
    const auto length = static_cast<off_t>(size);
    if (length < 0 || static_cast<std::uint64_t>(length) != size) throwErrno(EOVERFLOW, context);
    if (retryingInterrupts([&] { return ::ftruncate(fd, length); }) != 0) throwErrno(context);
}

void flushToDisk(int fd, const std::string& context) {
    if (::fsync(fd) != 0) throwErrno(context);
}

void setPermissions(int fd, fs::perms permissions, const std::string& context) {
    if (::fchmod(fd, static_cast<mode_t>(permissions)) != 0) throwErrno(context);
}

std::optional<FileIdentity> identityOf(int fd) noexcept {
    struct stat info {};
    if (::fstat(fd, &info) != 0) return std::nullopt;
    return identityFrom(info);
}

std::optional<FileIdentity> identityOf(const fs::path& path) noexcept {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return std::nullopt;
    return identityFrom(info);
}

bool isExecutableFile(const fs::path& path) noexcept {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

void renameItem(const fs::path& from, const fs::path& to, RenameOptions options) {
    int result = 0;
    switch (options.mode) {
    case RenameMode::replace:
        result = ::rename(from.c_str(), to.c_str());
        break;
    case RenameMode::noReplace:
        // macOS: renamex_np(from, to, RENAME_EXCL).
        result = ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
        break;
    case RenameMode::exchange:
        // macOS: renamex_np(from, to, RENAME_SWAP).
        result = ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_EXCHANGE);
        break;
    }
    if (result != 0) throwErrno(to.string());
}

void linkNew(const fs::path& existing, const fs::path& name) {
    if (::link(existing.c_str(), name.c_str()) != 0) throwErrno(name.string());
}

void makeFolder(const fs::path& folder, FolderOptions options) {
    if (::mkdir(folder.c_str(), static_cast<mode_t>(options.permissions)) == 0) return;
    if (errno == EEXIST && options.existing == IfFolderExists::accept) return;
    throwErrno(folder.string());
}

std::optional<MappedFile> MappedFile::map(int fd, size_t size) noexcept {
    if (size == 0) return MappedFile(nullptr, 0);
    void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (mapped == MAP_FAILED) return std::nullopt;
    ::madvise(mapped, size, MADV_SEQUENTIAL);
    return MappedFile(static_cast<const char*>(mapped), size);
}

MappedFile::MappedFile(MappedFile&& other) noexcept : data_(other.data_), size_(other.size_) {
    other.data_ = nullptr;
    other.size_ = 0;
}

MappedFile::~MappedFile() {
    if (data_) ::munmap(const_cast<char*>(data_), size_);
}

void MappedFile::release(size_t offset, size_t length) const noexcept {
    ::madvise(const_cast<char*>(data_ + offset), length, MADV_DONTNEED);
}

std::optional<std::string> readFile(const fs::path& path) {
    try {
        return readFileOrThrow(path);
    } catch (const PlatformError&) {
        return std::nullopt;
    }
}

std::string readFileOrThrow(const fs::path& path) {
    FileDescriptor fd = openFile(path);
    std::optional<FileIdentity> identity = identityOf(fd.get());
    if (!identity) throwErrno(path.string());
    if (identity->directory) throwErrno(EISDIR, path.string());
    std::string bytes;
    if (identity->size > 0) bytes.reserve(static_cast<size_t>(identity->size));
    char buffer[65536];
    while (size_t n = readSome(fd.get(), buffer, sizeof buffer, path.string()))
        bytes.append(buffer, n);
    return bytes;
}

void atomicWrite(const fs::path& target, std::string_view bytes, fs::perms mode) {
    fs::path folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
    RemovedOnExit temp(hiddenTempPath(folder, ".part"));
    FileDescriptor fd = openFileIfPossible(temp.path(), {OpenMode::createNew, mode});
    if (!fd) throwErrno(target.string());
    // The creation mode is filtered by the umask; the caller's mode is meant exactly (0600 secrets).
    setPermissions(fd.get(), mode, target.string());
    writeAll(fd.get(), bytes, target.string());
    flushToDisk(fd.get(), target.string());
    fd.close(target.string());
    renameItem(temp.path(), target);
    temp.release();
}

void copyFileAtomically(const fs::path& source, const fs::path& target) {
    RemovedOnExit temp(hiddenTempPath(target.parent_path(), ".part"));
    std::error_code error;
    fs::copy_file(source, temp.path(), fs::copy_options::overwrite_existing, error);
    if (error) throwSystemError(error, target.string());
    renameItem(temp.path(), target);
    temp.release();
}

void replaceItem(const fs::path& target, const fs::path& replacement) {
    std::error_code error;
    if (fs::is_directory(target, error) && !fs::is_symlink(target, error)) {
        // A folder cannot be renamed over a non-empty one; swap the two in one step instead, so the
        // target path always holds a complete folder, then remove the old one.
        renameItem(replacement, target, {RenameMode::exchange});
        removeQuietly(replacement);
        return;
    }
    try {
        renameItem(replacement, target);
        return;
    } catch (const PlatformError& failure) {
        if (failure.code != EXDEV) throw;
    }
    copyFileAtomically(replacement, target);
    removeQuietly(replacement);
}

} // namespace kavrel
