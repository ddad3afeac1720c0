#include "platform/http.h"

#include "platform/curl_library.h"

#include <algorithm>
#include <cctype>
#include <memory>

namespace kavrel {

namespace {

struct EasyFree {
    void operator()(CURL* handle) const { curlLibrary().easy_cleanup(handle); }
};
struct ListFree {
    void operator()(curl_slist* list) const { curlLibrary().slist_free_all(list); }
};
using Easy = std::unique_ptr<CURL, EasyFree>;
using HeaderList = std::unique_ptr<curl_slist, ListFree>;

bool sameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(),
                      [](unsigned char x, unsigned char y) { return std::tolower(x) == std::tolower(y); });
}

std::string_view trimmed(std::string_view text) {
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return text;
}

// libcurl, or the failure to load it as a transport failure like any other.
const CurlLibrary& loadedCurl() {
    try {
        return curlLibrary();
    } catch (const SharedLibraryError& error) {
        throw NetworkError(CURLE_FAILED_INIT, error.what());
    }
}

size_t appendBody(char* data, size_t size, size_t count, void* target) {
    static_cast<std::string*>(target)->append(data, size * count);
    return size * count;
}

size_t collectHeader(char* data, size_t size, size_t count, void* target) {
    auto& headers = *static_cast<HttpHeaders*>(target);
    std::string_view line(data, size * count);
    // A status line starts a new header block; only the last block (the final reply, after any
    // interim 1xx replies) is kept.
    if (line.rfind("HTTP/", 0) == 0) {
        headers.clear();
    } else if (auto colon = line.find(':'); colon != std::string_view::npos && colon > 0) {
        headers.emplace_back(std::string(trimmed(line.substr(0, colon))),
                             std::string(trimmed(line.substr(colon + 1))));
    }
    return size * count;
}

bool hasHeader(const HttpHeaders& headers, std::string_view name) {
    return std::any_of(headers.begin(), headers.end(),
                       [&](const auto& field) { return sameName(field.first, name); });
}

// Options whose setting cannot fail on a libcurl that has the feature; a failure means a libcurl
// without it, which is reported like any transport failure.
void set(const CurlLibrary& curl, CURL* handle, CURLoption option, auto value, CURLcode& failure) {
    if (failure != CURLE_OK) return;
    failure = curl.easy_setopt(handle, option, value);
}

} // namespace

bool NetworkError::timedOut() const {
    return curlCode == CURLE_OPERATION_TIMEDOUT;
}

std::optional<std::string> HttpResponse::header(std::string_view name) const {
    for (const auto& [field, value] : headers)
        if (sameName(field, name)) return value;
    return std::nullopt;
}

HttpResponse httpExchange(const HttpRequest& request, const HttpTrust& trust) {
    const CurlLibrary& curl = loadedCurl();
    Easy easy(curl.easy_init());
    if (!easy) throw NetworkError(CURLE_FAILED_INIT, curl.easy_strerror(CURLE_FAILED_INIT));
    CURL* handle = easy.get();

    HttpResponse response;
    char errorText[CURL_ERROR_SIZE] = {};

    // Curl adds headers of its own to a request with a body; an empty value removes them, so what is
    // sent is what the caller asked for.
    HeaderList list;
    auto addHeader = [&list, &curl](const std::string& line) {
        curl_slist* grown = curl.slist_append(list.get(), line.c_str());
        if (!grown) throw NetworkError(CURLE_OUT_OF_MEMORY, curl.easy_strerror(CURLE_OUT_OF_MEMORY));
        (void)list.release();
        list.reset(grown);
    };
    for (const auto& [name, value] : request.headers) {
        // A line break would end the field early and let the rest of the value (a token from a file,
        // say) pose as header fields of its own.
        if ((name + value).find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos)
            throw NetworkError(CURLE_BAD_FUNCTION_ARGUMENT, "a request header field holds a line break");
        addHeader(name + ": " + value);
    }
    if (request.body) {
        if (!hasHeader(request.headers, "Content-Type")) addHeader("Content-Type:");
        if (!hasHeader(request.headers, "Expect")) addHeader("Expect:");
    }

    CURLcode failure = CURLE_OK;
    set(curl, handle, CURLOPT_ERRORBUFFER, errorText, failure);
    set(curl, handle, CURLOPT_URL, request.url.c_str(), failure);
    set(curl, handle, CURLOPT_PROTOCOLS_STR, "https", failure);
    set(curl, handle, CURLOPT_FOLLOWLOCATION, 0L, failure);
    set(curl, handle, CURLOPT_NOSIGNAL, 1L, failure);
    set(curl, handle, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()), failure);
    set(curl, handle, CURLOPT_SSL_VERIFYPEER, 1L, failure);
    set(curl, handle, CURLOPT_SSL_VERIFYHOST, 2L, failure);
#ifdef KAVREL_DEVELOPMENT
    if (!trust.caBundle.empty()) set(curl, handle, CURLOPT_CAINFO, trust.caBundle.c_str(), failure);
#else
    (void)trust;
#endif
    if (request.body) {
        set(curl, handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()), failure);
        set(curl, handle, CURLOPT_POSTFIELDS, request.body->data(), failure);
        if (request.method != "POST") set(curl, handle, CURLOPT_CUSTOMREQUEST, request.method.c_str(), failure);
    } else if (request.method == "HEAD") {
        set(curl, handle, CURLOPT_NOBODY, 1L, failure);
    } else if (request.method != "GET") {
        set(curl, handle, CURLOPT_CUSTOMREQUEST, request.method.c_str(), failure);
    }
    set(curl, handle, CURLOPT_HTTPHEADER, list.get(), failure);
    set(curl, handle, CURLOPT_WRITEFUNCTION, appendBody, failure);
    set(curl, handle, CURLOPT_WRITEDATA, &response.body, failure);
    set(curl, handle, CURLOPT_HEADERFUNCTION, collectHeader, failure);
    set(curl, handle, CURLOPT_HEADERDATA, &response.headers, failure);

    if (failure == CURLE_OK) failure = curl.easy_perform(handle);
    if (failure != CURLE_OK)
        throw NetworkError(failure, errorText[0] ? std::string(errorText) : curl.easy_strerror(failure));
    curl.easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &response.status);
    return response;
}

} // namespace kavrel
