#include "platform/process_runner.h"
#include "platform/files.h"

#include "core/crypto.h"
#include "core/errors.h"
#include "core/text.h"
#include "platform/process.h"

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace kavrel {

std::string run(const std::string& path, const std::vector<std::string>& arguments,
                const std::optional<fs::path>& directory, std::optional<int> logFd) {
    ProcessSpawnOptions options;
    options.executable = path;
    options.arguments = arguments;
    options.directory = directory;
    options.input = Stdio::null();
    options.output = logFd ? Stdio::to(*logFd) : Stdio::pipe();
    options.error = logFd ? Stdio::to(*logFd) : Stdio::null();
    ChildProcess child = spawnProcess(options);

    std::string output;
    if (child.output) {
        // Read to the end before waiting, so a child with a lot to say never blocks on a full pipe.
        try {
            output = readToEnd(child.output.get());
        } catch (...) {
            child.output.reset();
            child.wait();
            throw;
        }
        child.output.reset();
    }
    int status = child.wait();
    if (!exitedCleanly(status) || !isValidUtf8(output)) throw LauncherError(kToolFailed);
    return output;
}

std::string digest(const fs::path& file) {
    FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) throwErrno(file.string());
    Hasher hasher(HashKind::sha256);
    std::unique_ptr<char[]> buffer(new char[kDigestChunk]);
    for (;;) {
        ssize_t n = ::read(fd.get(), buffer.get(), kDigestChunk);
        if (n < 0) {
            if (errno == EINTR) continue;
            throwErrno(file.string());
        }
        if (n == 0) break;
        hasher.update(buffer.get(), static_cast<size_t>(n));
    }
    return hasher.finishHex();
}

} // namespace kavrel
