#include "desk/log_scan.h"

#include "core/errors.h"
#include "platform/files.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace kavrel {

namespace {

std::string readTail(int fd, std::uintmax_t tail) {
    auto identity = identityOf(fd);
    if (!identity) throw PlatformError(EIO, "kavrelgames-launch.log");
    std::uint64_t at = identity->size > tail ? identity->size - tail : 0;
    std::string bytes;
    char buffer[16384];
    for (;;) {
        auto got = readAt(fd, buffer, sizeof buffer, at);
        if (!got) throwErrno("kavrelgames-launch.log");
        if (*got == 0) break;
        bytes.append(buffer, *got);
        at += *got;
    }
    return bytes;
}

} // namespace

std::vector<std::string> scanLog(const fs::path& log) {
    FileDescriptor fd = openFileIfPossible(log);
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
