#include "platform/process.h"

#include "core/errors.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#ifdef __linux__
#include <sys/syscall.h>
#endif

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
// Which way a stream flows.
enum class Flow { toChild, fromChild };

void connect(FileActions& file, const Stdio& stdio, int target, Flow flow, FileDescriptor& ours,
             FileDescriptor& theirs) {
    const bool childReads = flow == Flow::toChild;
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
    connect(file, options.input, STDIN_FILENO, Flow::toChild, child.input, childInput);
    connect(file, options.output, STDOUT_FILENO, Flow::fromChild, child.output, childOutput);
    connect(file, options.error, STDERR_FILENO, Flow::fromChild, child.error, childError);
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
    if (retryingInterrupts([&] { return ::waitpid(pid, &status, 0); }) < 0) throwErrno("waitpid");
    return status;
}

std::optional<int> ChildProcess::poll() {
    int status = 0;
    pid_t done = retryingInterrupts([&] { return ::waitpid(pid, &status, WNOHANG); });
    if (done < 0) throwErrno("waitpid");
    if (done == 0) return std::nullopt;
    return status;
}

std::string readToEnd(int fd) {
    std::string bytes;
    char buffer[65536];
    while (size_t n = readSome(fd, buffer, sizeof buffer, "read"))
        bytes.append(buffer, n);
    return bytes;
}

bool exitedCleanly(int status) { return WIFEXITED(status) && WEXITSTATUS(status) == 0; }

std::optional<int> exitStatus(int status) {
    if (!WIFEXITED(status)) return std::nullopt;
    return WEXITSTATUS(status);
}

void waitForExitWithoutReaping(pid_t pid) {
    siginfo_t info{};
    retryingInterrupts([&] { return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT); });
}

bool processExists(pid_t pid) { return ::kill(pid, 0) == 0; }

namespace {

int signalNumber(ProcessSignal signal) {
    switch (signal) {
    case ProcessSignal::kill:
        return SIGKILL;
    case ProcessSignal::suspend:
        return SIGSTOP;
    case ProcessSignal::resume:
        return SIGCONT;
    }
    return SIGKILL;
}

} // namespace

void signalProcess(pid_t pid, ProcessSignal signal) { ::kill(pid, signalNumber(signal)); }

std::optional<ProcessHandle> ProcessHandle::open(pid_t pid) {
    FileDescriptor descriptor;
#ifdef __linux__
    // Through syscall(2): the glibc wrappers' header lacks C linkage in some releases.
    descriptor.reset(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    // Already reaped: its id may belong to someone else by now.
    if (!descriptor && errno == ESRCH) return std::nullopt;
#endif
    return ProcessHandle(pid, std::move(descriptor));
}

void ProcessHandle::signal(ProcessSignal signal) const {
#ifdef __linux__
    if (descriptor_) {
        ::syscall(SYS_pidfd_send_signal, descriptor_.get(), signalNumber(signal), nullptr, 0);
        return;
    }
#endif
    ::kill(pid_, signalNumber(signal));
}

void writeToChild(int fd, std::string_view bytes, const std::string& context) {
    // SIGPIPE is blocked on this thread only while writing, and one the write raised is taken off the
    // thread again before unblocking. (macOS has no sigtimedwait: F_SETNOSIGPIPE on the pipe instead.)
    sigset_t pipeSignal, previous;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
    int failure = 0;
    while (!bytes.empty()) {
        ssize_t n = retryingInterrupts([&] { return ::write(fd, bytes.data(), bytes.size()); });
        if (n < 0) {
            failure = errno;
            break;
        }
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    if (failure == EPIPE) {
        timespec none{};
        retryingInterrupts([&] { return ::sigtimedwait(&pipeSignal, nullptr, &none); });
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (failure != 0) throwErrno(failure, context);
}

} // namespace kavrel
