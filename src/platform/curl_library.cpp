#include "platform/curl_library.h"

namespace kavrel {

// Every libcurl since 7.16 keeps the ABI of soname 4; the options used here need 7.85.
#if LIBCURL_VERSION_NUM < 0x075500 || LIBCURL_VERSION_MAJOR > 8
#error "built against a libcurl whose ABI is not libcurl.so.4 (7.85 or later): update kCurlLibraryFile"
#endif
// macOS: "libcurl.4.dylib".
const char* const kCurlLibraryFile = "libcurl.so.4";

CurlLibrary loadCurlLibrary(const std::string& fileName) {
    SharedLibrary library(fileName);
    CurlLibrary table{};
    library.bind(table.global_init, "curl_global_init");
    library.bind(table.easy_init, "curl_easy_init");
    library.bind(table.easy_cleanup, "curl_easy_cleanup");
    library.bind(table.easy_setopt, "curl_easy_setopt");
    library.bind(table.easy_getinfo, "curl_easy_getinfo");
    library.bind(table.easy_perform, "curl_easy_perform");
    library.bind(table.easy_strerror, "curl_easy_strerror");
    library.bind(table.slist_append, "curl_slist_append");
    library.bind(table.slist_free_all, "curl_slist_free_all");
    library.bind(table.free, "curl_free");
    library.bind(table.url, "curl_url");
    library.bind(table.url_cleanup, "curl_url_cleanup");
    library.bind(table.url_set, "curl_url_set");
    library.bind(table.url_get, "curl_url_get");
    // Never closed: curl's handles and its global state outlive any one caller.
    library.keepLoaded();
    return table;
}

const CurlLibrary& curlLibrary() {
    // A function-local static is initialised once even when threads race to it; an exception
    // leaves it uninitialised, so a later call tries again.
    static const CurlLibrary library = [] {
        CurlLibrary table = loadCurlLibrary(kCurlLibraryFile);
        // Not safe to race with itself on every libcurl build, hence here, under the static's guard.
        CURLcode code = table.global_init(CURL_GLOBAL_DEFAULT);
        if (code != CURLE_OK)
            throw SharedLibraryError(std::string(kCurlLibraryFile) + " could not be initialised: " +
                                     table.easy_strerror(code));
        return table;
    }();
    return library;
}

CurlUrl::CurlUrl(const CurlLibrary& curl) : curl_(&curl), handle_(curl.url(), curl.url_cleanup) {}

std::optional<CurlUrl> CurlUrl::parse(const std::string& url, unsigned flags) {
    CurlUrl parsed(curlLibrary());
    if (!parsed.handle_ || parsed.curl_->url_set(parsed.handle_.get(), CURLUPART_URL, url.c_str(), flags) != CURLUE_OK)
        return std::nullopt;
    return parsed;
}

std::optional<std::string> CurlUrl::part(CURLUPart which, unsigned flags) const {
    char* text = nullptr;
    if (curl_->url_get(handle_.get(), which, &text, flags) != CURLUE_OK) return std::nullopt;
    std::string value(text);
    curl_->free(text);
    return value;
}

} // namespace kavrel
