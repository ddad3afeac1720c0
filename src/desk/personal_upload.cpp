#include "desk/personal_upload.h"

#include "core/crypto.h"
#include "core/errors.h"
#include "core/text.h"
#include "platform/process_runner.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace kavrel {

namespace {

struct JarChunk {
    std::string hash;
    std::uint64_t offset = 0;
    std::string bytes;
    bool last = false;
};

JarChunk validChunk(const Json& body) {
    auto hash = stringAt(body, "hash");
    auto offset = integerAt(body, "offset");
    auto data = stringAt(body, "data");
    if (!hash || !wholeMatch("^[0-9a-f]{64}$", *hash)) throw LauncherError(kModReadFailed);
    if (!offset || *offset < 0) throw LauncherError(kModReadFailed);
    if (!data || data->size() > kJarChunkCharacters) throw LauncherError(kModReadFailed);
    JarChunk chunk{*hash, static_cast<std::uint64_t>(*offset), {}, booleanAt(body, "last").value_or(false)};
    if (!base64Decode(*data, chunk.bytes) || chunk.bytes.empty()) throw LauncherError(kModReadFailed);
    if (chunk.offset > kJarLimit || chunk.bytes.size() > kJarLimit - chunk.offset) throw LauncherError(kModReadFailed);
    return chunk;
}

void writeAll(int fd, std::string_view bytes, const fs::path& file) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            throwErrno(file.string());
        }
        bytes.remove_prefix(static_cast<size_t>(n));
    }
}

} // namespace

void receiveJar(const fs::path& personalRoot, const Json& body) {
    JarChunk chunk = validChunk(body);
    const fs::path folder = localModCache(personalRoot);
    createFolders(folder);
    const fs::path part = folder / (chunk.hash + ".part");
    const fs::path jar = folder / (chunk.hash + ".jar");

    if (chunk.offset == 0) atomicWrite(part, "");

    std::error_code error;
    auto status = fs::symlink_status(part, error);
    if (error && error != std::errc::no_such_file_or_directory) throwSystemError(error, part.string());
    if (!fs::is_regular_file(status)) throw LauncherError(kModNotAFile);

    // Not following a link: the cache is ours, and a link planted there must not redirect the write.
    FileDescriptor file(::open(part.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!file) throwErrno(part.string());
    off_t end = ::lseek(file.get(), 0, SEEK_END);
    if (end < 0) throwErrno(part.string());
    if (static_cast<std::uint64_t>(end) != chunk.offset) throw LauncherError(kModOutOfOrder);
    writeAll(file.get(), chunk.bytes, part);
    file.reset();

    if (!chunk.last) return;
    if (digest(part) != chunk.hash) throw LauncherError(kModDamaged);
    if (fs::exists(fs::symlink_status(jar, error))) {
        fs::remove(jar, error);
        if (error) throwSystemError(error, jar.string());
    }
    fs::rename(part, jar, error);
    if (error) throwSystemError(error, jar.string());
}

} // namespace kavrel
