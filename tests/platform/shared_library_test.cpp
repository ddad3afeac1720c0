#include "platform/crypto_library.h"
#include "platform/curl_library.h"
#include "platform/shared_library.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

using namespace kavrel;
using ::testing::HasSubstr;

namespace {

// The C library is loaded in every process here, so it stands in for a library that exists but
// lacks the symbols a table wants.
constexpr const char* kPresent = "libc.so.6";
constexpr const char* kAbsent = "libkavrel-no-such-library.so.9";

std::string failureOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const SharedLibraryError& error) {
        return error.what();
    }
    return "no SharedLibraryError";
}

TEST(SharedLibrary, ResolvesASymbolIntoACallableFunction) {
    SharedLibrary library(kPresent);
    size_t (*length)(const char*) = nullptr;
    library.bind(length, "strlen");
    EXPECT_EQ(length("Кавэрл"), std::strlen("Кавэрл"));
}

TEST(SharedLibrary, FailuresNameTheLibraryAndTheSymbol) {
    struct Case {
        std::function<void()> action;
        std::vector<std::string> named;
    };
    const std::vector<Case> cases = {
        {[] { SharedLibrary library(kAbsent); }, {kAbsent, "could not be loaded"}},
        {[] { SharedLibrary(kPresent).symbol("kavrel_no_such_symbol"); },
         {kPresent, "has no symbol kavrel_no_such_symbol"}},
        // The tables resolve every symbol when the library opens: the first one missing is named.
        {[] { loadCurlLibrary(kPresent); }, {kPresent, "curl_global_init"}},
        {[] { loadCryptoLibrary(kPresent); }, {kPresent, "EVP_MD_CTX_new"}},
        {[] { loadCurlLibrary(kAbsent); }, {kAbsent, "could not be loaded"}},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        std::string message = failureOf(cases[i].action);
        for (const auto& part : cases[i].named)
            EXPECT_THAT(message, HasSubstr(part)) << "case " << i;
    }
}

TEST(SharedLibrary, TheRealLibrariesProvideEveryFunctionOfTheirTables) {
    CurlLibrary curl = loadCurlLibrary(kCurlLibraryFile);
    EXPECT_STREQ(curl.easy_strerror(CURLE_OK), "No error");
    CryptoLibrary crypto = loadCryptoLibrary(kCryptoLibraryFile);
    EXPECT_EQ(crypto.sha256(), cryptoLibrary().sha256());
}

} // namespace
