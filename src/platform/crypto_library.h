#pragma once
// OpenSSL's libcrypto, opened on first use (the digests, Base64, randomness and Ed25519 signatures
// are never needed before the first screen). <openssl/evp.h> is here for its types only.
#include "platform/shared_library.h"

#include <openssl/evp.h>

#include <string>

namespace kavrel {

struct CryptoLibrary {
    decltype(&::EVP_MD_CTX_new) MD_CTX_new;
    decltype(&::EVP_MD_CTX_free) MD_CTX_free;
    decltype(&::EVP_sha1) sha1;
    decltype(&::EVP_sha256) sha256;
    decltype(&::EVP_md5) md5;
    decltype(&::EVP_DigestInit_ex) DigestInit_ex;
    decltype(&::EVP_DigestUpdate) DigestUpdate;
    decltype(&::EVP_DigestFinal_ex) DigestFinal_ex;
    decltype(&::EVP_EncodeBlock) EncodeBlock;
    decltype(&::EVP_DecodeBlock) DecodeBlock;
    int (*RAND_bytes)(unsigned char*, int);
    decltype(&::EVP_PKEY_new_raw_private_key) PKEY_new_raw_private_key;
    decltype(&::EVP_PKEY_new_raw_public_key) PKEY_new_raw_public_key;
    decltype(&::EVP_PKEY_get_raw_public_key) PKEY_get_raw_public_key;
    decltype(&::EVP_PKEY_free) PKEY_free;
    decltype(&::EVP_DigestSignInit) DigestSignInit;
    decltype(&::EVP_DigestSign) DigestSign;
    decltype(&::EVP_DigestVerifyInit) DigestVerifyInit;
    decltype(&::EVP_DigestVerify) DigestVerify;
};

// The file name of the libcrypto ABI the headers describe.
extern const char* const kCryptoLibraryFile;

// Every symbol of the table from the given library, or SharedLibraryError naming the first missing
// one. The library stays loaded for the life of the process.
CryptoLibrary loadCryptoLibrary(const std::string& fileName);

// The process's libcrypto: opened by the first call (from any thread), then shared.
// SharedLibraryError when it cannot be loaded; the next call tries again.
const CryptoLibrary& cryptoLibrary();

} // namespace kavrel
