#include "platform/process.h"

#include "core/errors.h"

#include <cerrno>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace kavrel {

namespace {

struct FileActions {
    posix_spawn_file_actions_t actions;
    FileActions() { posix_spawn_file_actions_init(&actions); }
    ~FileActions() { posix_spawn_file_actions_destroy(&actions); }
};

struct SpawnAttributes {
    posix_spawnattr_t attributes;
    SpawnAttributes() { posix_spawnattr_init(&attributes); }
    ~SpawnAttributes() { posix_spawnattr_destroy(&attributes); }
};

void makePipe(FileDescriptor& readEnd, FileDescriptor& writeEnd) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throwErrno("pipe");
    readEnd.reset(fds[0]);
    writeEnd.reset(fds[1]);
}

// Connects child stream `target` (0, 1 or 2). Pipes give us `ours`; `theirs` stays open until spawn.
void connect(FileActions& file, const Stdio& stdio, int target, bool childReads, FileDescriptor& ours,
             FileDescriptor& theirs) {
    switch (stdio.kind) {
    case Stdio::Kind::inherit: return;
    case Stdio::Kind::null:
        posix_spawn_file_actions_addopen(&file.actions, target, "/dev/null", childReads ? O_RDONLY : O_WRONLY, 0);
        return;
    case Stdio::Kind::descriptor: posix_spawn_file_actions_adddup2(&file.actions, stdio.fd, target); return;
    case Stdio::Kind::pipe:
        if (childReads)
            makePipe(theirs, ours);
        else
            makePipe(ours, theirs);
        posix_spawn_file_actions_adddup2(&file.actions, theirs.get(), target);
        return;
    }
}

} // namespace

ChildProcess spawnProcess(const ProcessSpawnOptions& options) {
    ChildProcess child;
    FileActions file;
    FileDescriptor childInput, childOutput, childError;
    connect(file, options.input, STDIN_FILENO, true, child.input, childInput);
    connect(file, options.output, STDOUT_FILENO, false, child.output, childOutput);
    connect(file, options.error, STDERR_FILENO, false, child.error, childError);
    // dup2 clears close-on-exec on the three standard streams; everything else of ours goes.
    posix_spawn_file_actions_addclosefrom_np(&file.actions, 3);
    if (options.directory) posix_spawn_file_actions_addchdir_np(&file.actions, options.directory->c_str());

    SpawnAttributes attributes;
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes.attributes, &none);
    posix_spawnattr_setsigdefault(&attributes.attributes, &all);
    if (options.ownProcessGroup) {
        flags |= POSIX_SPAWN_SETPGROUP;
        posix_spawnattr_setpgroup(&attributes.attributes, 0);
    }
    posix_spawnattr_setflags(&attributes.attributes, flags);

    std::vector<std::string> environment;
    for (char** e = environ; e && *e; ++e) environment.emplace_back(*e);
    for (const auto& extra : options.environment) {
        auto name = extra.substr(0, extra.find('=') + 1);
        std::erase_if(environment, [&](const std::string& entry) { return entry.starts_with(name); });
        environment.push_back(extra);
    }
    std::vector<char*> envp;
    for (auto& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);

    std::vector<std::string> args;
    args.push_back(options.executable);
    args.insert(args.end(), options.arguments.begin(), options.arguments.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    int result = posix_spawn(&child.pid, options.executable.c_str(), &file.actions, &attributes.attributes,
                             argv.data(), envp.data());
    if (result != 0) throwErrno(result, options.executable);
    return child;
}

int ChildProcess::wait() {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) throwErrno("waitpid");
    }
    return status;
}

std::string readToEnd(int fd) {
    std::string bytes;
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            throwErrno("read");
        }
        if (n == 0) return bytes;
        bytes.append(buffer, static_cast<size_t>(n));
    }
}

bool exitedCleanly(int status) { return WIFEXITED(status) && WEXITSTATUS(status) == 0; }

} // namespace kavrel
