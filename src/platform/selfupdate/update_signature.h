#pragma once
// Ed25519 signatures of update archives, in the feed's form: Base64 of the 32-byte raw public key
// and of the 64-byte signature of the whole archive.
#include "core/fs.h"

#include <string>

namespace kavrel {

// True only when the key and the signature decode to the right sizes and the signature of the file's
// bytes checks out. A file that cannot be read does not verify.
bool verifyUpdateSignature(const std::string& publicKeyBase64, const std::string& signatureBase64,
                           const fs::path& file);

struct UpdateSigningKey {
    std::string privateKeyBase64; // the 32-byte seed
    std::string publicKeyBase64;
};
UpdateSigningKey generateUpdateSigningKey();
// Base64 of the signature of the file's bytes. Throws std::runtime_error on a bad
// key, PlatformError when the file cannot be read.
std::string signUpdate(const std::string& privateKeyBase64, const fs::path& file);
// The public key of a private key.
std::string updatePublicKey(const std::string& privateKeyBase64);

} // namespace kavrel
