#include "packs/pack_download.h"

#include "core/crypto.h"
#include "core/errors.h"
#include "core/text.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/process_runner.h"
#include "services/game_auth.h"
#include "services/service_requests.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace kavrel {

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kCurl = "/usr/bin/curl";
constexpr const char* kStoragePath = "/kavrelgames/packs-private/";
constexpr int kAttempts = 4;
constexpr auto kRetryPause = std::chrono::milliseconds(650);
constexpr auto kReportInterval = std::chrono::seconds(1);
constexpr auto kFollowInterval = std::chrono::milliseconds(25);
// Pieces that stay in the core's cache between the copy out of the page cache and the hash.
constexpr size_t kFollowChunk = 256 * 1024;

// curl's exit codes for a failed write, a failed read of local data and memory exhaustion: the disk
// (or the machine) is the problem, so another host would fail the same way.
bool isLocalFailure(int exitCode) {
    return exitCode == 23 || exitCode == 26 || exitCode == 27;
}

// The size attribute; a missing or unreadable file counts as empty.
std::uint64_t sizeOf(const fs::path& file) {
    std::optional<FileIdentity> identity = identityOf(file);
    return identity ? identity->size : 0;
}

void removeFile(const fs::path& file) {
    std::error_code error;
    fs::remove(file, error);
    if (error) throwSystemError(error, file.string());
}

std::vector<std::string> curlArguments(const Settings& settings, const PackFile& file,
                                       const fs::path& partial, const std::string& address, int speedCap) {
    // curl takes whole seconds here.
    long long stall = std::max<long long>(1, std::llround(settings.stallSeconds));
    std::vector<std::string> arguments{"--disable",
                                       "--fail",
                                       "--silent",
                                       "--show-error",
                                       "--proto",
                                       "=https",
                                       "--header",
                                       "@-",
                                       "--connect-timeout",
                                       "15",
                                       "--speed-time",
                                       std::to_string(stall),
                                       "--speed-limit",
                                       "1024",
                                       "--continue-at",
                                       "-",
                                       "--max-filesize",
                                       std::to_string(file.bytes),
                                       "--write-out",
                                       "%{http_code}",
                                       "--output",
                                       partial.string(),
                                       address};
    if (speedCap > 0) {
        std::array<std::string, 2> cap{"--limit-rate", std::to_string(speedCap) + "M"};
        arguments.insert(arguments.begin() + 1, cap.begin(), cap.end());
    }
    return arguments;
}

// Reports the partial file's size once a second, starting at once, on a thread of its own; the
// destructor cancels it and waits for a report under way, so nothing is reported after an attempt.
class ProgressTimer {
  public:
    ProgressTimer(const PackDownloadContext& context, const fs::path& partial, const PackFile& file,
                  const std::string& name)
        : report_(context.progress), partial_(partial), total_(file.bytes), name_(name), start_(Clock::now()),
          lastSize_(sizeOf(partial)), lastTime_(start_) {
        thread_ = std::thread([this] { run(); });
    }
    ~ProgressTimer() {
        {
            std::lock_guard lock(mutex_);
            cancelled_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }
    ProgressTimer(const ProgressTimer&) = delete;
    ProgressTimer& operator=(const ProgressTimer&) = delete;

  private:
    void run() {
        // Firings are due at whole seconds from the start, so a slow report never shifts the next.
        for (auto due = start_;; due += kReportInterval) {
            {
                std::unique_lock lock(mutex_);
                if (wake_.wait_until(lock, due, [this] { return cancelled_; })) return;
            }
            fire();
        }
    }

    void fire() {
        std::uint64_t size = sizeOf(partial_);
        auto now = Clock::now();
        double elapsed = std::max(0.1, std::chrono::duration<double>(now - lastTime_).count());
        // A file that shrank (deleted and started again) reports no speed rather than a negative one.
        double speed = size >= lastSize_ ? static_cast<double>(size - lastSize_) / elapsed : 0;
        lastSize_ = size;
        lastTime_ = now;
        if (!report_) return;
        try {
            report_(size, total_, speed, name_);
        } catch (...) {
            // A report that cannot be made is dropped; the download goes on.
        }
    }

    const PackProgress& report_;
    const fs::path& partial_;
    const std::uint64_t total_;
    const std::string& name_;
    const Clock::time_point start_;
    // Touched by the timer's thread only once it runs.
    std::uint64_t lastSize_;
    Clock::time_point lastTime_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool cancelled_ = false;
    std::thread thread_;
};

// Waits for the child to exit without reaping it, unregisters it, and only then reaps it: while the
// child is registered its process id must still be its own, or a pause could stop a stranger.
int finish(ChildProcess& child, TransferControl& control) {
    waitForExitWithoutReaping(child.pid);
    control.registerProcess(std::nullopt);
    return child.wait();
}

struct CurlRun {
    int status = 0;    // the wait status
    long httpCode = 0; // the storage's last reply status, 0 when none came
};

// What curl printed for "--write-out %{http_code}": three digits, read once curl has exited (they fit
// any pipe's buffer, so curl never waits for us).
long readHttpCode(int fd) {
    std::string text;
    char buffer[64];
    try {
        while (size_t n = readSome(fd, buffer, sizeof buffer, "curl")) text.append(buffer, n);
    } catch (const PlatformError&) {
        return 0;
    }
    if (text.size() != 3 || !std::all_of(text.begin(), text.end(), [](unsigned char c) { return c >= '0' && c <= '9'; }))
        return 0;
    return std::stol(text);
}

// One curl run; answers its wait status and the reply's status. The token goes to curl's standard
// input as its extra header ("--header @-"), never into the argument vector, where every user of the
// machine could read it.
CurlRun runCurl(const PackDownloadContext& context, const std::vector<std::string>& arguments,
                const std::string& token) {
    ProcessSpawnOptions options;
    options.executable = kCurl;
    options.arguments = arguments;
    options.input = Stdio::pipe();
    options.output = Stdio::pipe();
    options.error = Stdio::null();
    ChildProcess child = spawnProcess(options);
    context.transferControl.registerProcess(child.pid);
    try {
        writeToChild(child.input.get(), "Authorization: Bearer " + token + "\n", "curl");
        child.input.close("curl");
    } catch (...) {
        // Never leave a curl behind that got no header (or an unreaped child).
        child.input.reset();
        signalProcess(child.pid, ProcessSignal::kill);
        finish(child, context.transferControl);
        throw;
    }
    CurlRun run;
    run.status = finish(child, context.transferControl);
    run.httpCode = readHttpCode(child.output.get());
    return run;
}

// The SHA-256 of the partial file, kept up to date while curl appends to it, so that a finished
// transfer is checked without reading the whole file again: for a large archive that second read is a
// wait the player sees at the end. Bytes hashed earlier are trusted only while the path still names
// the same file (device and inode) and the file is no shorter than what was hashed; curl only ever
// appends to it ("--continue-at -"). Anything else starts the hash over, and `finish` then reads the
// file from its start, exactly as `digest` does.
class PartialDigest {
  public:
    explicit PartialDigest(fs::path file) : file_(std::move(file)) {}

    // Hashes what was appended since the last call, until caught up or `stop` is set. Never throws: a
    // file it cannot read now is simply read again later.
    void follow(const std::atomic<bool>& stop) noexcept {
        try {
            if (!fd_ && !open()) return;
            if (!sameFile()) {
                forget();
                return;
            }
            std::optional<FileIdentity> opened = identityOf(fd_.get());
            if (!opened || opened->size < hashed_) {
                forget();
                return;
            }
            if (!catchUp(opened->size, &stop)) forget();
        } catch (...) {
            forget();
        }
    }

    // The digest of the file as it is now, as 64 lowercase hexadecimal digits; the state starts over.
    // Throws PlatformError when the file cannot be read.
    std::string finish() {
        std::optional<std::string> result;
        std::optional<FileIdentity> opened;
        if (fd_ && sameFile() && (opened = identityOf(fd_.get())) && opened->size >= hashed_ &&
            catchUp(opened->size, nullptr))
            result = hasher_->finishHex();
        forget();
        return result ? *result : digest(file_);
    }

    void forget() noexcept {
        fd_.reset();
        hasher_.reset();
        hashed_ = 0;
    }

  private:
    bool open() {
        fd_ = openFileIfPossible(file_);
        if (!fd_) return false;
        hasher_ = std::make_unique<Hasher>(HashKind::sha256);
        if (!buffer_) buffer_ = std::make_unique<char[]>(kFollowChunk);
        return true;
    }

    // Whether the path still names the file that is open.
    bool sameFile() const {
        std::optional<FileIdentity> named = identityOf(file_);
        std::optional<FileIdentity> opened = identityOf(fd_.get());
        return named && opened && opened->regular && named->device == opened->device &&
               named->inode == opened->inode;
    }

    // Hashes up to `size`; false when the file ended early or could not be read.
    bool catchUp(std::uint64_t size, const std::atomic<bool>* stop) {
        while (hashed_ < size && !(stop && *stop)) {
            size_t want = static_cast<size_t>(std::min<std::uint64_t>(kFollowChunk, size - hashed_));
            std::optional<size_t> n = readAt(fd_.get(), buffer_.get(), want, hashed_);
            if (!n || *n == 0) return false;
            hasher_->update(buffer_.get(), *n);
            hashed_ += *n;
        }
        return true;
    }

    fs::path file_;
    FileDescriptor fd_;
    std::unique_ptr<Hasher> hasher_;
    std::unique_ptr<char[]> buffer_;
    std::uint64_t hashed_ = 0;
};

// Runs PartialDigest::follow while one curl runs; stopped as soon as that curl has exited.
class DigestFollower {
  public:
    explicit DigestFollower(PartialDigest& digest) : digest_(digest) {
        thread_ = std::thread([this] { run(); });
    }
    ~DigestFollower() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }
    DigestFollower(const DigestFollower&) = delete;
    DigestFollower& operator=(const DigestFollower&) = delete;

  private:
    void run() {
        for (;;) {
            digest_.follow(stop_);
            std::unique_lock lock(mutex_);
            if (wake_.wait_for(lock, kFollowInterval, [this] { return stop_.load(); })) return;
        }
    }

    PartialDigest& digest_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

} // namespace

std::string packIncompleteMessage(std::uint64_t received, std::uint64_t total) {
    return "Загрузилось " + std::to_string(received) + " из " + std::to_string(total) +
           " байт. Повтори запуск, чтобы продолжить.";
}

std::string packStorageBase(const Settings& settings) {
    return settings.serviceOrigin + kStoragePath;
}

std::string packMirrorBase(const Settings& settings) {
    return settings.packMirrorOrigin + kStoragePath;
}

fs::path packPartialFile(const fs::path& storage, const PackFile& file) {
    return storage / "Downloads" / (file.name + ".partial");
}

fs::path downloadPackFile(const PackDownloadContext& context, const PackFile& file, const std::string& name) {
    auto token = socialSecret(context.storage);
    if (!token) throw GameAuthError("signin_required");
    if (!isPlainFileName(file.name))
        throw PackManifestError("\"" + file.name + "\" is not a plain file name of the pack storage");

    // Absolute, so that curl can never read the output path as an option or as standard output.
    fs::path partial = fs::absolute(packPartialFile(context.storage, file));
    createFolders(partial.parent_path());
    if (sizeOf(partial) > file.bytes) removeFile(partial);
    // An empty file needs no transfer, but its check needs a file to read.
    if (file.bytes == 0 && !fs::exists(partial)) atomicWrite(partial, "");

    // Encoded whole, so that no name can add a query, a fragment or another segment to the address.
    std::string component = percentEncoded(file.name);
    std::string primary = packStorageBase(context.settings) + component;
    std::string mirror = packMirrorBase(context.settings) + component;
    const std::array<const std::string*, kAttempts> addresses{&primary, &mirror, &primary, &mirror};

    PartialDigest partialDigest(partial);
    for (size_t attempt = 0; attempt < addresses.size(); ++attempt) {
        if (sizeOf(partial) == file.bytes) {
            if (partialDigest.finish() == file.sha256) return partial;
            removeFile(partial);
        }
        int speedCap = context.transferControl.waitForResume();
        ProgressTimer timer(context, partial, file, name);
        CurlRun run;
        {
            DigestFollower follower(partialDigest);
            run = runCurl(context, curlArguments(context.settings, file, partial, *addresses[attempt], speedCap),
                          *token);
        }
        int status = run.status;
        if (exitedCleanly(status) && sizeOf(partial) == file.bytes) break;
        // The storage no longer honours the session (expired or revoked): another host or attempt would
        // refuse it too, and the player's next step is to sign in again.
        if (run.httpCode == 401 || run.httpCode == 403) throw GameAuthError("signin_required");
        if (std::optional<int> code = exitStatus(status); code && isLocalFailure(*code))
            throw LauncherError(kPackDiskWriteFailed);
        // A pause between hosts; after the last attempt there is nothing left to wait for.
        if (attempt + 1 < addresses.size()) std::this_thread::sleep_for(kRetryPause);
    }

    std::uint64_t size = sizeOf(partial);
    if (size != file.bytes) throw LauncherError(packIncompleteMessage(size, file.bytes));
    if (partialDigest.finish() == file.sha256) return partial;
    removeQuietly(partial);
    throw LauncherError(kPackChecksumMismatch);
}

} // namespace kavrel
