#pragma once
// Child processes: one wrapper around posix_spawn. Never a shell; explicit argument vectors; every
// descriptor of ours other than the three standard ones is closed in the child.
#include "platform/files.h"

#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace kavrel {

// What one of the child's standard streams is connected to.
struct Stdio {
    enum class Kind { inherit, null, pipe, descriptor };
    Kind kind = Kind::inherit;
    int fd = -1; // for Kind::descriptor: our descriptor, duplicated into the child
    static Stdio inherit() { return {Kind::inherit, -1}; }
    static Stdio null() { return {Kind::null, -1}; }
    static Stdio pipe() { return {Kind::pipe, -1}; }
    static Stdio to(int fd) { return {Kind::descriptor, fd}; }
};

struct ProcessSpawnOptions {
    // Absolute path of the executable; it is not looked up in PATH.
    std::string executable;
    // The arguments after the program name (argv[0] is the executable path itself).
    std::vector<std::string> arguments;
    // Working folder of the child; the launcher's own when absent.
    std::optional<fs::path> directory;
    // Never the launcher's own input by default: in the stdio host that is the page's action stream, and
    // a child that asks a question there would wait for as long as it stays open.
    Stdio input = Stdio::null();
    Stdio output = Stdio::inherit();
    Stdio error = Stdio::inherit();
    // Extra "NAME=value" entries; the child otherwise inherits the launcher's environment.
    std::vector<std::string> environment;
    // Put the child in a process group of its own (so a signal can reach it and its children).
    bool ownProcessGroup = false;
};

// A started child. Owns our ends of its pipes. The child is not killed on destruction: games and
// long-running tools are meant to outlive their handle (callers wait when they need the result).
class ChildProcess {
public:
    pid_t pid = -1;
    FileDescriptor input;  // write end, when input was Stdio::pipe()
    FileDescriptor output; // read end, when output was Stdio::pipe()
    FileDescriptor error;  // read end, when error was Stdio::pipe()

    // Blocks until the child exits; returns the raw wait status. Safe to call once.
    int wait();
    // The raw wait status once the child has exited (it is reaped then), nothing while it runs.
    std::optional<int> poll();
};

// Starts the child. Throws PlatformError with the system's text when it cannot be started (for example
// a missing executable).
ChildProcess spawnProcess(const ProcessSpawnOptions& options);

// Reads a descriptor until its end; throws PlatformError on a read error.
std::string readToEnd(int fd);

// True when a wait status says the child exited normally with status 0.
bool exitedCleanly(int status);
// The exit status of a child that exited normally; nothing when a signal ended it.
std::optional<int> exitStatus(int status);

// Blocks until the child has exited, without reaping it: its process id stays its own until wait().
void waitForExitWithoutReaping(pid_t pid);

// True while a process with this id exists (the id may have been reused by then).
bool processExists(pid_t pid);

enum class ProcessSignal {
    // Ends it at once.
    kill,
    // Suspends it until `resume`.
    suspend,
    resume,
};

// Signals `pid` by its id, ignoring a process that no longer exists.
void signalProcess(pid_t pid, ProcessSignal signal);

// A process handle that can never reach a recycled process id: a process descriptor (pidfd) on Linux;
// on macOS, where there is none, a kqueue EVFILT_PROC watch plays that part. Without a descriptor it
// falls back to the plain id.
class ProcessHandle {
public:
    // Nothing when the process has already been reaped.
    static std::optional<ProcessHandle> open(pid_t pid);
    ProcessHandle(ProcessHandle&&) = default;
    ProcessHandle& operator=(ProcessHandle&&) = default;
    void signal(ProcessSignal signal) const;

private:
    ProcessHandle(pid_t pid, FileDescriptor descriptor) : pid_(pid), descriptor_(std::move(descriptor)) {}
    pid_t pid_ = -1;
    FileDescriptor descriptor_;
};

// Writes all of `bytes` to a child's pipe. A child that closed its end is a failure (EPIPE), not a
// SIGPIPE that would end the launcher. Throws PlatformError naming `context`.
void writeToChild(int fd, std::string_view bytes, const std::string& context);

} // namespace kavrel
