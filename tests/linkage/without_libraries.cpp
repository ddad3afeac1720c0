// Run with libcurl.so.4 and libcrypto.so.3 resolving to libraries that lack every function: each
// operation on them must fail with the error it already throws, naming the library. Exits 0 when
// all do.
#include "core/crypto.h"
#include "platform/http.h"
#include "platform/selfupdate/update_download.h"
#include "platform/selfupdate/update_signature.h"
#include "platform/shared_library.h"

#include <cstdio>
#include <functional>
#include <string>

using namespace kavrel;

namespace {

int failures = 0;

template <class Expected>
void expectFailure(const char* what, const std::function<void()>& action, const std::string& library) {
    std::string outcome;
    try {
        action();
        outcome = "it succeeded";
    } catch (const Expected& error) {
        if (std::string(error.what()).find(library) != std::string::npos) return;
        outcome = std::string("its message does not name ") + library + ": " + error.what();
    } catch (const std::exception& error) {
        outcome = std::string("it threw another kind of error: ") + error.what();
    }
    std::printf("%s: %s\n", what, outcome.c_str());
    ++failures;
}

} // namespace

int main() {
    auto exchange = [] {
        HttpRequest request;
        request.url = "https://127.0.0.1:9/";
        httpExchange(request, {});
    };
    expectFailure<NetworkError>("an HTTP exchange", exchange, "libcurl.so.4");
    // Twice: a failed load is not remembered as a success.
    expectFailure<NetworkError>("a second HTTP exchange", exchange, "libcurl.so.4");
    expectFailure<UpdateDownloadError>("an update download", [] {
        UpdateDownloadRequest request;
        request.url = "https://127.0.0.1:9/update.tar.xz";
        request.length = 10;
        request.partial = fs::temp_directory_path() / "kavrel-without-libraries.partial";
        downloadUpdate(request);
    }, "libcurl.so.4");
    expectFailure<InternalError>("a digest", [] { sha256Hex("Кавэрл"); }, "libcrypto.so.3");
    expectFailure<InternalError>("a UUID", [] { uuidString(); }, "libcrypto.so.3");
    expectFailure<InternalError>("an update key", [] { generateUpdateSigningKey(); }, "libcrypto.so.3");
    if (failures == 0) std::printf("every operation failed cleanly, naming its library\n");
    return failures == 0 ? 0 : 1;
}
