#include "platform/system.h"

#include "core/errors.h"
#include "platform/files.h"

#include <cstdlib>
#include <pwd.h>
#include <sstream>
#include <string>

#include <sys/statvfs.h>
#include <unistd.h>

namespace kavrel {

std::uint64_t physicalMemory() {
    long pages = ::sysconf(_SC_PHYS_PAGES);
    long pageSize = ::sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0) return 0;
    return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize);
}

std::uint64_t freeSpace(const fs::path& folder) {
    struct statvfs info {};
    if (::statvfs(folder.c_str(), &info) != 0) throwErrno(folder.string());
    return static_cast<std::uint64_t>(info.f_bavail) * static_cast<std::uint64_t>(info.f_frsize);
}

std::optional<fs::path> userHomeFolder() {
    if (const char* home = std::getenv("HOME"); home && *home) return fs::path(home);
    if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir && *entry->pw_dir)
        return fs::path(entry->pw_dir);
    return std::nullopt;
}

std::optional<fs::path> executablePath() {
    std::error_code error;
    fs::path self = fs::read_symlink("/proc/self/exe", error);
    if (error) return std::nullopt;
    return self;
}

void setEnvironmentVariable(const std::string& name, const std::string& value) {
    ::setenv(name.c_str(), value.c_str(), 1);
}

namespace {

#ifndef __APPLE__
// The value of XDG_DOWNLOAD_DIR in user-dirs.dirs: a quoted absolute path or "$HOME/..." path.
std::optional<fs::path> xdgDownloadFolder(const fs::path& home) {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    fs::path file = (config && *config ? fs::path(config) : home / ".config") / "user-dirs.dirs";
    auto text = readFile(file);
    if (!text) return std::nullopt;
    std::istringstream lines(*text);
    const std::string key = "XDG_DOWNLOAD_DIR=\"";
    for (std::string line; std::getline(lines, line);) {
        if (!line.starts_with(key) || !line.ends_with('"')) continue;
        std::string value = line.substr(key.size(), line.size() - key.size() - 1);
        if (value.starts_with("$HOME/")) return home / value.substr(6);
        if (value.starts_with('/')) return fs::path(value);
    }
    return std::nullopt;
}
#endif

} // namespace

std::optional<fs::path> userDownloadsFolder() {
    auto home = userHomeFolder();
    if (!home) return std::nullopt;
#ifndef __APPLE__
    if (auto named = xdgDownloadFolder(*home)) return named;
#endif
    return *home / "Downloads";
}

} // namespace kavrel
