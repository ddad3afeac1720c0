#include "runtime/download_engine.h"

#include "runtime/download_batch.h"

#include "core/crypto.h"
#include "core/errors.h"
#include "platform/curl_library.h"
#include "platform/files.h"
#include "platform/process_runner.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <thread>

namespace kavrel {

namespace {

constexpr const char* kCurl = "/usr/bin/curl";
constexpr const char* kMirrorPath = "/kavrelgames/runtime-v1/";
// Libraries of the group com.mojang are never taken from the mirror.
constexpr std::string_view kMojangLibraries = "/com/mojang/";
// Hashing walks a mapped file in windows and drops each window from the process once hashed: the
// pages stay in the page cache, but 14 workers hashing large files at once never hold more than a
// window each.
constexpr size_t kHashWindow = 1 << 20;
constexpr auto kCountSuffixAfter = std::chrono::milliseconds(800);

std::string lowerAscii(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// The parts of an absolute URL that mirror eligibility looks at, as curl itself reads them (dot
// segments removed), so the rule judges the address curl will really fetch.
struct UrlParts {
    std::string host;
    std::string port; // explicit or the scheme's default
    std::string path;
};

std::optional<UrlParts> parseUrl(const std::string& url) {
    auto parsed = CurlUrl::parse(url, CURLU_NON_SUPPORT_SCHEME);
    if (!parsed) return std::nullopt;
    auto host = parsed->part(CURLUPART_HOST);
    auto port = parsed->part(CURLUPART_PORT, CURLU_DEFAULT_PORT);
    auto path = parsed->part(CURLUPART_PATH);
    if (!host || !path) return std::nullopt;
    return UrlParts{lowerAscii(*host), port.value_or(""), *path};
}

// A store setting names a host, optionally with ":port"; without one it means the https default.
bool isStore(const UrlParts& url, const std::string& store) {
    std::string host = store, port = "443";
    if (auto colon = store.rfind(':'); colon != std::string::npos) {
        host = store.substr(0, colon);
        port = store.substr(colon + 1);
    }
    return url.host == lowerAscii(host) && url.port == port;
}

bool mirrorEligible(const Settings& settings, const std::string& url, const UrlParts& parts) {
    bool publicStore = isStore(parts, settings.libraryStoreHost) || isStore(parts, settings.forgeMavenHost) ||
                       isStore(parts, settings.lwjglBuildHost);
    if (publicStore && !parts.path.starts_with(kMojangLibraries)) return true;
    return url.starts_with(settings.temurinArchive);
}

} // namespace

// The mirror stores files under their digest, so only a digest can name a file there.
bool namesMirrorFile(const std::string& hash) {
    return (hash.size() == 40 || hash.size() == 64) &&
           std::all_of(hash.begin(), hash.end(), [](unsigned char c) { return std::isxdigit(c) != 0; });
}

// [url, mirror, url] or [url, url]. An address that is not an absolute URL is never handed to curl,
// where a leading "-" would read as an option: it gets no attempt at all.
std::vector<std::string> downloadAddresses(const Settings& settings, const std::string& url,
                                           const std::string& hash) {
    auto parts = parseUrl(url);
    if (!parts) return {};
    std::vector<std::string> addresses{url};
    if (mirrorEligible(settings, url, *parts) && namesMirrorFile(hash))
        addresses.push_back(settings.serviceOrigin + kMirrorPath + hash);
    addresses.push_back(url);
    return addresses;
}

std::vector<std::string> curlOptions(const Settings& settings, int limit) {
    // curl takes whole seconds here.
    long long stall = std::max<long long>(1, std::llround(settings.stallSeconds));
    return {"--disable",
            "--fail",
            "--silent",
            "--show-error",
            "--location",
            "--proto",
            "=https",
            "--proto-redir",
            "=https",
            "--max-redirs",
            "4",
            "--max-time",
            std::to_string(limit),
            "--connect-timeout",
            "12",
            "--speed-time",
            std::to_string(stall),
            "--speed-limit",
            "1024",
            "--max-filesize",
            "90000000"};
}

namespace {

std::vector<std::string> curlArguments(const Settings& settings, const std::string& address,
                                       const fs::path& output, int limit) {
    std::vector<std::string> arguments = curlOptions(settings, limit);
    arguments.insert(arguments.end(), {"--output", output.string(), address});
    return arguments;
}

// Runs `work` on up to kTransferWorkers threads (at most one per item) and waits for them.
void runWorkers(size_t items, const std::function<void()>& work) {
    std::vector<std::thread> workers;
    try {
        for (size_t k = 0; k < std::min(kTransferWorkers, items); ++k)
            workers.emplace_back(work);
    } catch (const std::system_error&) {
        // Fewer threads than asked for still finish the work; with none, this thread does it.
        if (workers.empty()) work();
    }
    for (auto& worker : workers)
        worker.join();
}

} // namespace

std::string downloadFailedMessage(const std::string& fileName) {
    return "Не удалось загрузить " + fileName + ". Проверьте сеть и повторите запуск.";
}

std::string damagedFileMessage(const std::string& fileName) {
    return "Повреждён файл " + fileName + ". Повторите запуск для новой загрузки.";
}

std::optional<size_t> TransferQueue::next(size_t count) {
    std::lock_guard guard(lock_);
    if (error_ || cursor_ >= count) return std::nullopt;
    return cursor_++;
}

size_t TransferQueue::success() {
    std::lock_guard guard(lock_);
    return ++complete_;
}

void TransferQueue::fail(std::exception_ptr error) {
    std::lock_guard guard(lock_);
    if (!error_) error_ = std::move(error);
}

bool TransferQueue::failed() {
    std::lock_guard guard(lock_);
    return error_ != nullptr;
}

void TransferQueue::check() {
    std::lock_guard guard(lock_);
    if (error_) std::rethrow_exception(error_);
}

bool verifies(const fs::path& file, const Artifact& artifact) {
    // Looked at before opening (opening a FIFO for reading would block), and again once open.
    std::optional<FileIdentity> named = identityOf(file);
    if (!named || !named->regular) return false;
    FileDescriptor fd = openFileIfPossible(file, {OpenMode::readNonBlocking});
    std::optional<FileIdentity> opened = fd ? identityOf(fd.get()) : std::nullopt;
    if (!opened || !opened->regular) return false;
    if (artifact.size && *artifact.size != static_cast<std::int64_t>(opened->size)) return false;

    Hasher hasher(HashKind::sha1);
    auto size = static_cast<size_t>(opened->size);
    std::optional<MappedFile> mapped = MappedFile::map(fd.get(), size);
    if (!mapped) return false;
    for (size_t offset = 0; offset < size; offset += kHashWindow) {
        size_t length = std::min(kHashWindow, size - offset);
        hasher.update(mapped->data() + offset, length);
        if (size > kHashWindow) mapped->release(offset, length);
    }
    return hasher.finishHex() == artifact.sha1;
}

void runtimeDownload(const Settings& settings, const std::string& url, const std::string& hash,
                     const fs::path& destination, int limit, const std::function<bool()>& verify) {
    runtimeDownloadFrom(settings, url, hash, destination, limit, verify, 0);
}

void runtimeDownloadFrom(const Settings& settings, const std::string& url, const std::string& hash,
                         const fs::path& destination, int limit, const std::function<bool()>& verify,
                         size_t firstAddress) {
    // Absolute, so that curl never reads the destination "-" as standard output.
    fs::path output = fs::absolute(destination);
    auto addresses = downloadAddresses(settings, url, hash);
    for (size_t i = firstAddress; i < addresses.size(); ++i) {
        try {
            run(kCurl, curlArguments(settings, addresses[i], output, limit));
        } catch (const std::exception&) {
            continue;
        }
        try {
            if (verify()) return;
        } catch (const std::exception&) {
        }
    }
    throw LauncherError(kDownloadNotVerified);
}

bool obtainFromCache(const RuntimeContext& context, const Download& download) {
    fs::path target = context.runtime / download.path;
    if (verifies(target, download.artifact)) return true;
    if (!download.cached || !verifies(*download.cached, download.artifact)) return false;
    fs::path folder = target.parent_path();
    createFolders(folder);
    RemovedOnExit temp(hiddenTempPath(folder, ".part"));
    std::error_code error;
    fs::copy_file(*download.cached, temp.path(), error);
    if (error) throwSystemError(error, target.string());
    placeVerified(temp.path(), target);
    temp.release();
    return true;
}

void placeVerified(const fs::path& temporary, const fs::path& target) {
    if (anythingAt(target, Links::noFollow))
        replaceItem(target, temporary);
    else
        renameItem(temporary, target);
}

void obtainFrom(const RuntimeContext& context, const Download& download, size_t firstAddress) {
    if (obtainFromCache(context, download)) return;
    fs::path target = context.runtime / download.path;
    fs::path folder = target.parent_path();
    createFolders(folder);
    RemovedOnExit temp(hiddenTempPath(folder, ".part"));
    try {
        // The download returns only once the temporary file verified, so it is not hashed again.
        runtimeDownloadFrom(context.settings, download.artifact.url, download.artifact.sha1, temp.path(),
                            kObtainLimit, [&] { return verifies(temp.path(), download.artifact); }, firstAddress);
    } catch (const std::exception&) {
        throw LauncherError(downloadFailedMessage(target.filename().string()));
    }
    placeVerified(temp.path(), target);
    temp.release();
}

void obtain(const RuntimeContext& context, const Download& download) {
    obtainFrom(context, download, 0);
}

std::optional<TransferReport> transferReport(const std::string& label, size_t i, size_t n, double from,
                                             double to, std::chrono::steady_clock::duration elapsed) {
    size_t step = n < 112 ? 4 : n / 28;
    if (i != n && i % step != 0) return std::nullopt;
    TransferReport report{label, from + static_cast<double>(i) * (to - from) / static_cast<double>(n)};
    if (elapsed > kCountSuffixAfter) report.message += " · " + std::to_string(i) + "/" + std::to_string(n);
    return report;
}

void transfer(const RuntimeContext& context, const std::vector<Download>& downloads, const std::string& label,
              double from, double to) {
    auto start = std::chrono::steady_clock::now();
    auto report = [&](const std::string& message, double fraction) {
        if (context.progress) context.progress(message, fraction);
    };
    report(label + "…", from);
    size_t n = downloads.size();
    if (n == 0) return;

    TransferQueue counter;
    auto placed = [&] {
        size_t i = counter.success();
        if (auto step = transferReport(label, i, n, from, to, std::chrono::steady_clock::now() - start))
            report(step->message, step->fraction);
    };
    // First every file is looked at: one that verifies stays, a verified cached copy is copied; the
    // rest is fetched in batches, many files to one curl child, so the cost of starting curl and of
    // its TLS set-up is paid per batch rather than per file.
    std::mutex missingLock;
    std::vector<size_t> missing;
    TransferQueue checks;
    runWorkers(n, [&] {
        while (auto index = checks.next(n)) {
            try {
                if (obtainFromCache(context, downloads[*index])) {
                    placed();
                } else {
                    std::lock_guard guard(missingLock);
                    missing.push_back(*index);
                }
            } catch (...) {
                checks.fail(std::current_exception());
            }
        }
    });
    checks.check();
    if (missing.empty()) return;
    std::sort(missing.begin(), missing.end());

    auto batches = batchesOf(missing);
    TransferQueue fetches;
    runWorkers(batches.size(), [&] {
        while (auto batch = fetches.next(batches.size())) {
            try {
                std::vector<Download> files;
                for (size_t index : batches[*batch])
                    files.push_back(downloads[index]);
                // A file the batch did not bring goes the per-file way, the batch counting as the
                // attempt at its own address: the mirror and the address again, with the same messages.
                for (size_t k : fetchBatch(context, files, placed))
                    if (!fetches.failed()) {
                        obtainFrom(context, files[k], 1);
                        placed();
                    }
            } catch (...) {
                fetches.fail(std::current_exception());
            }
        }
    });
    fetches.check();
}

} // namespace kavrel
