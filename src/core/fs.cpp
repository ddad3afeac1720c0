#include "core/fs.h"

#include "core/crypto.h"
#include "core/errors.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kavrel {

void FileDescriptor::reset(int fd) noexcept {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
}

std::optional<std::string> readFile(const fs::path& path) {
    try {
        return readFileOrThrow(path);
    } catch (const PlatformError&) {
        return std::nullopt;
    }
}

std::string readFileOrThrow(const fs::path& path) {
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) throwErrno(path.string());
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) throwErrno(path.string());
    if (S_ISDIR(info.st_mode)) throwErrno(EISDIR, path.string());
    std::string bytes;
    if (info.st_size > 0) bytes.reserve(static_cast<size_t>(info.st_size));
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            throwErrno(path.string());
        }
        if (n == 0) break;
        bytes.append(buffer, static_cast<size_t>(n));
    }
    return bytes;
}

fs::path hiddenTempPath(const fs::path& folder, std::string_view suffix) {
    // Built by appending: GCC 12 misreads `"." + string` at -O3 as an overlapping copy (-Wrestrict).
    std::string name = uuidString();
    name.insert(name.begin(), '.');
    name.append(suffix);
    return folder / name;
}

static void writeAll(int fd, std::string_view bytes, const fs::path& path) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            throwErrno(path.string());
        }
        bytes.remove_prefix(static_cast<size_t>(n));
    }
}

void atomicWrite(const fs::path& target, std::string_view bytes, fs::perms mode) {
    fs::path folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
    fs::path temp = hiddenTempPath(folder, ".part");
    FileDescriptor fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, static_cast<mode_t>(mode)));
    if (!fd) throwErrno(target.string());
    try {
        // The creation mode is filtered by the umask; the caller's mode is meant exactly (0600 secrets).
        if (::fchmod(fd.get(), static_cast<mode_t>(mode)) != 0) throwErrno(target.string());
        writeAll(fd.get(), bytes, target);
        if (::fsync(fd.get()) != 0) throwErrno(target.string());
        if (::close(fd.release()) != 0) throwErrno(target.string());
        if (::rename(temp.c_str(), target.c_str()) != 0) throwErrno(target.string());
    } catch (...) {
        ::unlink(temp.c_str());
        throw;
    }
}

void copyFileAtomically(const fs::path& source, const fs::path& target) {
    fs::path temp = hiddenTempPath(target.parent_path(), ".part");
    std::error_code error;
    fs::copy_file(source, temp, fs::copy_options::overwrite_existing, error);
    if (error) {
        removeQuietly(temp);
        throwSystemError(error, target.string());
    }
    if (::rename(temp.c_str(), target.c_str()) != 0) {
        int code = errno;
        ::unlink(temp.c_str());
        throwErrno(code, target.string());
    }
}

void replaceItem(const fs::path& target, const fs::path& replacement) {
    std::error_code error;
    if (fs::is_directory(target, error) && !fs::is_symlink(target, error)) {
        // A folder cannot be renamed over a non-empty one; swap the two in one step instead, so the
        // target path always holds a complete folder, then remove the old one.
        if (::renameat2(AT_FDCWD, replacement.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) != 0)
            throwErrno(target.string());
        removeQuietly(replacement);
        return;
    }
    if (::rename(replacement.c_str(), target.c_str()) == 0) return;
    if (errno != EXDEV) throwErrno(target.string());
    copyFileAtomically(replacement, target);
    removeQuietly(replacement);
}

void createFolders(const fs::path& folder) {
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) throwSystemError(error, folder.string());
}

void removeQuietly(const fs::path& path) noexcept {
    std::error_code error;
    fs::remove_all(path, error);
}

} // namespace kavrel
