#include "platform/crypto_library.h"

#include <openssl/opensslv.h>

namespace kavrel {

#if !defined(OPENSSL_VERSION_MAJOR) || OPENSSL_VERSION_MAJOR != 3
#error "built against an OpenSSL whose ABI is not libcrypto.so.3: update kCryptoLibraryFile"
#endif
// macOS: "libcrypto.3.dylib".
const char* const kCryptoLibraryFile = "libcrypto.so.3";

CryptoLibrary loadCryptoLibrary(const std::string& fileName) {
    SharedLibrary library(fileName);
    CryptoLibrary table{};
    library.bind(table.MD_CTX_new, "EVP_MD_CTX_new");
    library.bind(table.MD_CTX_free, "EVP_MD_CTX_free");
    library.bind(table.sha1, "EVP_sha1");
    library.bind(table.sha256, "EVP_sha256");
    library.bind(table.md5, "EVP_md5");
    library.bind(table.DigestInit_ex, "EVP_DigestInit_ex");
    library.bind(table.DigestUpdate, "EVP_DigestUpdate");
    library.bind(table.DigestFinal_ex, "EVP_DigestFinal_ex");
    library.bind(table.EncodeBlock, "EVP_EncodeBlock");
    library.bind(table.DecodeBlock, "EVP_DecodeBlock");
    library.bind(table.RAND_bytes, "RAND_bytes");
    library.bind(table.PKEY_new_raw_private_key, "EVP_PKEY_new_raw_private_key");
    library.bind(table.PKEY_new_raw_public_key, "EVP_PKEY_new_raw_public_key");
    library.bind(table.PKEY_get_raw_public_key, "EVP_PKEY_get_raw_public_key");
    library.bind(table.PKEY_free, "EVP_PKEY_free");
    library.bind(table.DigestSignInit, "EVP_DigestSignInit");
    library.bind(table.DigestSign, "EVP_DigestSign");
    library.bind(table.DigestVerifyInit, "EVP_DigestVerifyInit");
    library.bind(table.DigestVerify, "EVP_DigestVerify");
    // Never closed: OpenSSL's global state lives until the process ends.
    library.keepLoaded();
    return table;
}

const CryptoLibrary& cryptoLibrary() {
    static const CryptoLibrary library = loadCryptoLibrary(kCryptoLibraryFile);
    return library;
}

} // namespace kavrel
