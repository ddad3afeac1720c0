#include "platform/selfupdate/update_download.h"

#include "platform/curl_library.h"

#include <cstdio>
#include <memory>
#include <unistd.h>

namespace kavrel {

namespace {
struct Transfer {
    const CurlLibrary& curl;
    const UpdateDownloadRequest& request;
    CURL* handle;
    std::FILE* file = nullptr;
    std::uint64_t offset = 0;
    bool decided = false;
    bool tooLong = false;
};

size_t write(char* data, size_t, size_t size, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    if (!transfer.decided) {
        // A server that ignores the range sends the whole archive again: start the file over.
        long status = 0;
        transfer.curl.easy_getinfo(transfer.handle, CURLINFO_RESPONSE_CODE, &status);
        if (status == 200 && transfer.offset > 0) {
            if (std::fflush(transfer.file) != 0 || ::ftruncate(fileno(transfer.file), 0) != 0) return 0;
            std::rewind(transfer.file);
            transfer.offset = 0;
        }
        transfer.decided = true;
    }
    if (transfer.offset + size > transfer.request.length) {
        transfer.tooLong = true;
        return 0;
    }
    if (std::fwrite(data, 1, size, transfer.file) != size) return 0;
    transfer.offset += size;
    return size;
}

int progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto& transfer = *static_cast<Transfer*>(user);
    return transfer.request.cancelled && transfer.request.cancelled->load() ? 1 : 0;
}
} // namespace

void downloadUpdate(const UpdateDownloadRequest& request) {
    using Reason = UpdateDownloadError::Reason;
    std::error_code ignored;
    std::uint64_t existing = fs::exists(request.partial, ignored) ? fs::file_size(request.partial, ignored) : 0;
    if (ignored) existing = 0;
    // A complete earlier attempt needs no request; one grown beyond the length is worthless.
    if (existing == request.length) return;
    if (existing > request.length) {
        fs::remove(request.partial, ignored);
        existing = 0;
    }

    const CurlLibrary& api = []() -> const CurlLibrary& {
        try {
            return curlLibrary();
        } catch (const SharedLibraryError& error) {
            throw UpdateDownloadError(Reason::transfer, error.what());
        }
    }();
    std::unique_ptr<CURL, void (*)(CURL*)> handle(api.easy_init(), api.easy_cleanup);
    if (!handle) throw UpdateDownloadError(Reason::transfer, "curl could not be started");
    std::unique_ptr<std::FILE, decltype(&std::fclose)> file(std::fopen(request.partial.c_str(), existing ? "r+b" : "wb"),
                                                            std::fclose);
    if (!file) throw UpdateDownloadError(Reason::transfer, "the partial file could not be opened");
    std::fseek(file.get(), 0, SEEK_END);

    Transfer transfer{api, request, handle.get(), file.get(), existing};
    CURL* curl = handle.get();
    api.easy_setopt(curl, CURLOPT_URL, request.url.c_str());
    api.easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
    api.easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    api.easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
    api.easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    api.easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 30L);
    // A stalled server: less than one byte a second for a minute ends the attempt; the next resumes.
    api.easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    api.easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, 60L);
    api.easy_setopt(curl, CURLOPT_RESUME_FROM_LARGE, static_cast<curl_off_t>(existing));
    api.easy_setopt(curl, CURLOPT_WRITEFUNCTION, write);
    api.easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
    api.easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, progress);
    api.easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);
    api.easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    if (!request.caBundle.empty()) api.easy_setopt(curl, CURLOPT_CAINFO, request.caBundle.c_str());

    CURLcode code = api.easy_perform(curl);
    bool flushed = std::fflush(file.get()) == 0;
    if (code == CURLE_ABORTED_BY_CALLBACK) throw UpdateDownloadError(Reason::cancelled, "the download was cancelled");
    if (transfer.tooLong) throw UpdateDownloadError(Reason::tooLong, "the archive is longer than the feed says");
    if (code != CURLE_OK) throw UpdateDownloadError(Reason::transfer, api.easy_strerror(code));
    if (!flushed) throw UpdateDownloadError(Reason::transfer, "the partial file could not be written");
}

} // namespace kavrel
