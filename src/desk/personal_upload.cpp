#include "desk/personal_upload.h"

#include "core/crypto.h"
#include "core/errors.h"
#include "core/text.h"
#include "platform/files.h"
#include "platform/process_runner.h"

#include <string>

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

    FileDescriptor file = openFile(part, {OpenMode::append});
    // Judged on the opened file itself, so what is appended to is what was checked.
    auto identity = identityOf(file.get());
    if (!identity) throwErrno(part.string());
    if (!identity->regular) throw LauncherError(kModNotAFile);
    if (identity->size != chunk.offset) throw LauncherError(kModOutOfOrder);
    writeAll(file.get(), chunk.bytes, part.string());
    file.reset();

    if (!chunk.last) return;
    if (digest(part) != chunk.hash) throw LauncherError(kModDamaged);
    if (fs::exists(fs::symlink_status(jar, error))) {
        fs::remove(jar, error);
        if (error) throwSystemError(error, jar.string());
    }
    renameItem(part, jar);
}

} // namespace kavrel
