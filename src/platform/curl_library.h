#pragma once
// libcurl, opened on first use. <curl/curl.h> is here for its types and constants only; every call
// goes through the table, so the launcher does not name libcurl (and the dozen libraries it brings)
// to the dynamic loader.
#include "platform/shared_library.h"

#include <curl/curl.h>

#include <memory>
#include <optional>
#include <string>

namespace kavrel {

struct CurlLibrary {
    decltype(&::curl_global_init) global_init;
    decltype(&::curl_easy_init) easy_init;
    decltype(&::curl_easy_cleanup) easy_cleanup;
    // Variadic: the value passed must have the type the option documents (long, a pointer or
    // curl_off_t), exactly as with a direct call.
    CURLcode (*easy_setopt)(CURL*, CURLoption, ...);
    CURLcode (*easy_getinfo)(CURL*, CURLINFO, ...);
    decltype(&::curl_easy_perform) easy_perform;
    decltype(&::curl_easy_strerror) easy_strerror;
    decltype(&::curl_slist_append) slist_append;
    decltype(&::curl_slist_free_all) slist_free_all;
    decltype(&::curl_free) free;
    decltype(&::curl_url) url;
    decltype(&::curl_url_cleanup) url_cleanup;
    decltype(&::curl_url_set) url_set;
    decltype(&::curl_url_get) url_get;
};

// The file name of the libcurl ABI the headers describe.
extern const char* const kCurlLibraryFile;

// Every symbol of the table from the given library, or SharedLibraryError naming the first missing
// one. The library stays loaded for the life of the process.
CurlLibrary loadCurlLibrary(const std::string& fileName);

// The process's libcurl: opened and globally initialised by the first call (from any thread), then
// shared. SharedLibraryError when it cannot be loaded; the next call tries again.
const CurlLibrary& curlLibrary();

// A URL as libcurl itself reads it, so that a rule about an address judges the address curl fetches.
class CurlUrl {
  public:
    // Nothing when libcurl refuses `url` under `flags` (CURLU_*).
    static std::optional<CurlUrl> parse(const std::string& url, unsigned flags);
    // The part as text; nothing when the URL has none.
    std::optional<std::string> part(CURLUPart which, unsigned flags = 0) const;

  private:
    explicit CurlUrl(const CurlLibrary& curl);
    const CurlLibrary* curl_;
    std::unique_ptr<CURLU, void (*)(CURLU*)> handle_;
};

} // namespace kavrel
