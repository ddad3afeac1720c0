#include "desk/log_scan.h"

#include "core/errors.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>
#include <unistd.h>

namespace kavrel {

namespace {

std::string readTail(int fd, std::uintmax_t tail) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) throwErrno("kavrelgames-launch.log");
    off_t size = info.st_size;
    off_t start = size > static_cast<off_t>(tail) ? size - static_cast<off_t>(tail) : 0;
    std::string bytes;
    char buffer[16384];
    for (off_t at = start;;) {
        ssize_t got = ::pread(fd, buffer, sizeof buffer, at);
        if (got < 0) {
            if (errno == EINTR) continue;
            throwErrno("kavrelgames-launch.log");
        }
        if (got == 0) break;
        bytes.append(buffer, static_cast<size_t>(got));
        at += got;
    }
    return bytes;
}

} // namespace

std::vector<std::string> scanLog(const fs::path& log) {
    FileDescriptor fd(::open(log.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) return {};
    std::string bytes = readTail(fd.get(), kLogTail);

    // ICU replaces invalid sequences with U+FFFD while decoding; the comparison folds case with the
    // rules of the player's locale.
    icu::UnicodeString text = icu::UnicodeString::fromUTF8(bytes);
    text.toLower(icu::Locale::getDefault());
    std::vector<std::string> found;
    for (const char* pattern : kLogPatterns) {
        icu::UnicodeString word = icu::UnicodeString::fromUTF8(pattern);
        word.toLower(icu::Locale::getDefault());
        if (text.indexOf(word) >= 0) found.emplace_back(pattern);
    }
    return found;
}

} // namespace kavrel
