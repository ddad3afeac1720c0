#include "e2e/sandbox_world.h"
#include "platform/files.h"

#include "support/test_paths.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace kavrel::e2e {

namespace {

int remainingMilliseconds(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, 60'000));
}

// Reaps the child if it ends before the deadline; its wait status, or nothing.
std::optional<int> reapBy(pid_t pid, Clock::time_point deadline) {
    for (;;) {
        int status = 0;
        pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) return status;
        if (done < 0 && errno != EINTR) return -1;
        if (Clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(20ms);
    }
}

// Asks politely, then insists: a process (or a whole group, with a negative id) that ignores
// SIGTERM for three seconds gets SIGKILL.
void stopProcess(pid_t pid, bool group) {
    pid_t target = group ? -pid : pid;
    ::kill(target, SIGTERM);
    if (!reapBy(pid, Clock::now() + 3s)) {
        ::kill(target, SIGKILL);
        reapBy(pid, Clock::now() + 5s);
    }
    if (group) ::kill(target, SIGKILL); // what the leader left behind in its group
}

FileDescriptor openLog(const fs::path& path) {
    FileDescriptor fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    if (!fd) throw std::runtime_error("cannot create " + path.string());
    return fd;
}

const std::string kSandbox = KAVREL_E2E_SANDBOX;

} // namespace

fs::path storageIn(const fs::path& home) {
    return home / "Library" / "Application Support" / "Kavrel Games";
}
fs::path runtimeIn(const fs::path& home) {
    return storageIn(home) / "Runtime" / "minecraft-1.20.1";
}
fs::path instanceIn(const fs::path& home, const std::string& packId) {
    return storageIn(home) / "Instances" / ("kavrelgames-" + packId);
}

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string runProgram(const std::string& executable, const std::vector<std::string>& arguments,
                       std::chrono::milliseconds limit) {
    ProcessSpawnOptions options;
    options.executable = executable;
    options.arguments = arguments;
    options.input = Stdio::null();
    options.output = Stdio::pipe();
    options.error = Stdio::pipe();
    ChildProcess child = spawnProcess(options);
    auto deadline = Clock::now() + limit;
    std::string out, err;
    // Both pipes are drained together so that neither can fill up and stall the child.
    std::vector<pollfd> fds = {{child.output.get(), POLLIN, 0}, {child.error.get(), POLLIN, 0}};
    while (fds[0].fd >= 0 || fds[1].fd >= 0) {
        int ready = ::poll(fds.data(), fds.size(), remainingMilliseconds(deadline));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) break;
        for (size_t i = 0; i < fds.size(); ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            char buffer[8192];
            ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0)
                (i == 0 ? out : err).append(buffer, static_cast<size_t>(n));
            else
                fds[i].fd = -1;
        }
    }
    auto status = reapBy(child.pid, deadline);
    if (!status) {
        stopProcess(child.pid, false);
        throw std::runtime_error(executable + " did not end within " + std::to_string(limit.count()) + " ms");
    }
    if (!exitedCleanly(*status))
        throw std::runtime_error(executable + " failed (wait status " + std::to_string(*status) +
                                 "): " + err);
    return out;
}

// ---- the sandbox ---------------------------------------------------------------------------------

Sandbox::Sandbox(const fs::path& state, const std::vector<Json>& faults) : state_(state) {
    fs::create_directories(state_);
    std::vector<std::string> arguments = {"--state", state_.string(), "--port", "0", "--ping-port", "0"};
    for (const auto& fault : faults) {
        arguments.push_back("--fault");
        arguments.push_back(fault.dump());
    }
    FileDescriptor logFile = openLog(state_ / "sandbox.log");
    ProcessSpawnOptions options;
    options.executable = kSandbox;
    options.arguments = arguments;
    options.input = Stdio::null();
    options.output = Stdio::to(logFile.get());
    options.error = Stdio::to(logFile.get());
    pid_ = spawnProcess(options).pid;

    // ports.json is written once both ports are bound; it names the process that wrote it.
    auto deadline = Clock::now() + 60s;
    while (Clock::now() < deadline) {
        std::error_code error;
        if (fs::exists(state_ / "ports.json", error)) {
            auto ports = parseJson(readFile(state_ / "ports.json"));
            if (ports && integerAt(*ports, "pid") == pid_ && integerAt(*ports, "https").value_or(0) > 0) {
                port_ = static_cast<int>(*integerAt(*ports, "https"));
                return;
            }
        }
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            throw std::runtime_error("the sandbox ended at its start: " + log());
        }
        std::this_thread::sleep_for(50ms);
    }
    stopProcess(pid_, false);
    pid_ = -1;
    throw std::runtime_error("the sandbox did not come up within 60 s: " + log());
}

Sandbox::~Sandbox() {
    if (pid_ > 0) stopProcess(pid_, false);
}

std::string Sandbox::log() const {
    try {
        return readFile(state_ / "sandbox.log");
    } catch (const std::exception&) {
        return "";
    }
}

Json Sandbox::admin(const std::string& method, const std::string& path, const Json& body) const {
    std::vector<std::string> arguments = {"--silent", "--show-error",       "--fail", "--max-time", "10",
                                          "--cacert", authority().string(), "-X",     method};
    // A POST without a body still needs its (empty) length, or the server refuses it.
    if (!body.is_null() || method == "POST")
        arguments.insert(arguments.end(), {"-H", "Content-Type: application/json", "--data",
                                           body.is_null() ? std::string() : body.dump()});
    arguments.push_back("https://admin.localhost:" + std::to_string(port_) + path);
    std::string reply = runProgram("/usr/bin/curl", arguments, 15s);
    auto parsed = parseJson(reply);
    if (!parsed) throw std::runtime_error("admin " + path + " answered with no JSON: " + reply);
    return *parsed;
}

Requests Sandbox::requests() const {
    Json counters = admin("GET", "/counters");
    Requests out;
    const Json* counts = objectAt(counters, "counts");
    if (!counts) throw std::runtime_error("the counters have no counts: " + counters.dump());
    for (const auto& [key, value] : counts->items())
        if (!key.starts_with("admin.localhost ")) out[key] = value.get<std::int64_t>();
    return out;
}

void Sandbox::signIn(const fs::path& home, const std::string& nickname) const {
    std::string token = runProgram(kSandbox, {"--state", state_.string(), "--issue-session", nickname});
    while (!token.empty() && (token.back() == '\n' || token.back() == '\r'))
        token.pop_back();
    fs::path auth = storageIn(home) / "Auth";
    fs::create_directories(auth);
    fs::permissions(auth, fs::perms::owner_all);
    test::writeFile(auth / "social.session", token);
    fs::permissions(auth / "social.session", fs::perms::owner_read | fs::perms::owner_write);
}

// ---- the launcher's stdio host -------------------------------------------------------------------

HeadlessLauncher::HeadlessLauncher(const Sandbox& sandbox, const fs::path& home,
                                   const std::vector<std::string>& extraArguments)
    : errorLog_(home.parent_path() / (home.filename().string() + "-launcher.stderr")) {
    fs::create_directories(home);
    FileDescriptor error = openLog(errorLog_);
    ProcessSpawnOptions options;
    options.executable = test::launcherExecutable().string();
    options.arguments = {"--headless", "--resources", (sandbox.state() / "resources").string()};
    options.arguments.insert(options.arguments.end(), extraArguments.begin(), extraArguments.end());
    options.input = Stdio::pipe();
    options.output = Stdio::pipe();
    options.error = Stdio::to(error.get());
    options.environment = {"HOME=" + home.string(),
                           "KAVREL_SETTINGS=" + (sandbox.state() / "settings.json").string(),
                           "CURL_CA_BUNDLE=" + sandbox.authority().string(), "KAVREL_SANDBOX_GAME_SECONDS=1"};
    // A group of its own: the game it starts is ended with it if a test gives up early.
    options.ownProcessGroup = true;
    process_ = spawnProcess(options);
}

HeadlessLauncher::~HeadlessLauncher() {
    kill();
}

void HeadlessLauncher::kill() {
    process_.input.reset();
    if (reaped_) return;
    stopProcess(process_.pid, true);
    reaped_ = true;
}

std::string HeadlessLauncher::standardError() const {
    try {
        return readFile(errorLog_);
    } catch (const std::exception&) {
        return "";
    }
}

Clock::time_point HeadlessLauncher::send(const Json& action) {
    std::string line = action.dump() + "\n";
    auto at = Clock::now();
    size_t written = 0;
    while (written < line.size()) {
        ssize_t n = ::write(process_.input.get(), line.data() + written, line.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0)
            throw std::runtime_error(std::string("cannot write to the launcher: ") + std::strerror(errno));
        written += static_cast<size_t>(n);
    }
    return at;
}

bool HeadlessLauncher::readUntil(Clock::time_point deadline, size_t wantEvents) {
    while (!ended_ && events_.size() < wantEvents) {
        pollfd fd{process_.output.get(), POLLIN, 0};
        int ready = ::poll(&fd, 1, remainingMilliseconds(deadline));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return true;
        char buffer[65536];
        ssize_t n = ::read(fd.fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ended_ = true;
            break;
        }
        auto now = Clock::now();
        pending_.append(buffer, static_cast<size_t>(n));
        for (size_t end; (end = pending_.find('\n')) != std::string::npos; pending_.erase(0, end + 1)) {
            std::string line = pending_.substr(0, end);
            auto event = parseJson(line);
            if (event && event->is_object())
                events_.push_back({*event, now});
            else
                stray_.push_back(line);
        }
    }
    return !ended_;
}

std::optional<Event> HeadlessLauncher::waitFor(const std::set<std::string>& kinds,
                                               std::chrono::milliseconds limit) {
    auto deadline = Clock::now() + limit;
    for (;;) {
        // Events already read but not yet looked at come first.
        for (; cursor_ < events_.size(); ++cursor_)
            if (kinds.contains(events_[cursor_].kind())) return events_[cursor_++];
        if (Clock::now() >= deadline || ended_) return std::nullopt;
        readUntil(deadline, events_.size() + 1);
    }
}

bool HeadlessLauncher::finish(std::chrono::milliseconds limit) {
    auto deadline = Clock::now() + limit;
    process_.input.reset();
    while (readUntil(deadline, SIZE_MAX) && Clock::now() < deadline) {
    }
    auto status = ended_ ? reapBy(process_.pid, deadline) : std::nullopt;
    if (!status) {
        kill();
        return false;
    }
    reaped_ = true;
    ::kill(-process_.pid, SIGKILL); // nothing of its group may outlive it
    return exitedCleanly(*status);
}

} // namespace kavrel::e2e
