#include "runtime/download_batch.h"

#include "core/fs.h"
#include "platform/process.h"

#include <algorithm>
#include <deque>
#include <map>
#include <sstream>

namespace kavrel {

namespace {

constexpr const char* kCurl = "/usr/bin/curl";
// One line per finished file: its position in the configuration, curl's own result, the HTTP status.
constexpr const char* kReportFormat = "%{urlnum} %{exitcode} %{http_code}\\n";

// A value of curl's configuration file, in double quotes with its escapes. Nothing for text that
// has no place there (control characters): such a file takes the single-download way.
std::optional<std::string> configValue(const std::string& text) {
    std::string quoted = "\"";
    for (char c : text) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return std::nullopt;
        if (c == '"' || c == '\\') quoted += '\\';
        quoted += c;
    }
    return quoted + "\"";
}

// The urlnum values whose transfer curl finished with exit code 0 and a 2xx status.
std::vector<bool> arrived(const std::string& report, size_t count) {
    std::vector<bool> ok(count, false);
    std::istringstream lines(report);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        size_t urlnum = 0;
        int exitcode = -1, status = 0;
        if (!(fields >> urlnum >> exitcode >> status)) continue;
        if (urlnum < count && exitcode == 0 && status >= 200 && status < 300) ok[urlnum] = true;
    }
    return ok;
}

} // namespace

std::vector<std::vector<size_t>> batchesOf(const std::vector<size_t>& indices) {
    std::vector<std::vector<size_t>> batches;
    if (indices.empty()) return batches;
    size_t wanted = kTransferWorkers * 4;
    size_t size = std::clamp<size_t>((indices.size() + wanted - 1) / wanted, 1, kBatchLimit);
    for (size_t at = 0; at < indices.size(); at += size)
        batches.emplace_back(indices.begin() + static_cast<std::ptrdiff_t>(at),
                             indices.begin() + static_cast<std::ptrdiff_t>(std::min(at + size, indices.size())));
    return batches;
}

std::vector<size_t> fetchBatch(const RuntimeContext& context, const std::vector<Download>& files,
                               const std::function<void()>& placed) {
    struct Handed {
        size_t position;
        fs::path target;
        fs::path temporary;
    };
    std::vector<size_t> rest;
    std::vector<Handed> handed;
    // Removed when the batch ends, on every path (a file moved into place is no longer there).
    std::deque<RemovedOnExit> temporaries;
    std::string config;
    for (size_t k = 0; k < files.size(); ++k) {
        const Download& file = files[k];
        auto addresses = downloadAddresses(context.settings, file.artifact.url, file.artifact.sha1);
        fs::path target = context.runtime / file.path;
        fs::path temporary = fs::absolute(hiddenTempPath(target.parent_path(), ".part"));
        auto url = addresses.empty() ? std::nullopt : configValue(addresses.front());
        auto output = configValue(temporary.string());
        if (!url || !output) {
            rest.push_back(k);
            continue;
        }
        createFolders(target.parent_path());
        temporaries.emplace_back(temporary);
        config += "url = " + *url + "\noutput = " + *output + "\n";
        handed.push_back({k, target, temporary});
    }
    if (handed.empty()) return rest;

    // Its name is one of our temporary names, so a batch cut short by a crash is swept like the rest.
    fs::path configFile = fs::absolute(hiddenTempPath(context.runtime, ".part"));
    temporaries.emplace_back(configFile);
    atomicWrite(configFile, config, fs::perms::owner_read | fs::perms::owner_write);

    ProcessSpawnOptions options;
    options.executable = kCurl;
    options.arguments = curlOptions(context.settings, kObtainLimit);
    options.arguments.insert(options.arguments.end(),
                             {"--write-out", kReportFormat, "--config", configFile.string()});
    options.input = Stdio::null();
    options.output = Stdio::pipe();
    options.error = Stdio::null();
    std::string report;
    {
        ChildProcess child = spawnProcess(options);
        try {
            report = readToEnd(child.output.get());
        } catch (...) {
            child.output.reset();
            child.wait();
            throw;
        }
        child.output.reset();
        // Its exit status is that of the last failure; each file's own result is in the report.
        child.wait();
    }

    std::vector<bool> ok = arrived(report, handed.size());
    for (size_t i = 0; i < handed.size(); ++i) {
        const Handed& file = handed[i];
        if (ok[i] && verifies(file.temporary, files[file.position].artifact)) {
            placeVerified(file.temporary, file.target);
            placed();
        } else {
            rest.push_back(file.position);
        }
    }
    std::sort(rest.begin(), rest.end());
    return rest;
}

} // namespace kavrel
