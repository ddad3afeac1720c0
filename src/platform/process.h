#pragma once
// Child processes: one wrapper around posix_spawn. Never a shell; explicit argument vectors; every
// descriptor of ours other than the three standard ones is closed in the child.
#include "core/fs.h"

#include <optional>
#include <string>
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
};

// Starts the child. Throws PlatformError with the system's text when it cannot be started (for example
// a missing executable).
ChildProcess spawnProcess(const ProcessSpawnOptions& options);

// Reads a descriptor until its end; throws PlatformError on a read error.
std::string readToEnd(int fd);

// True when a wait status says the child exited normally with status 0.
bool exitedCleanly(int status);

} // namespace kavrel
