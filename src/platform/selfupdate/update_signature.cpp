#include "platform/selfupdate/update_signature.h"

#include "core/crypto.h"
#include "core/errors.h"
#include "platform/crypto_library.h"
#include "platform/files.h"

#include <memory>
#include <optional>
#include <stdexcept>

namespace kavrel {

namespace {
using KeyPtr = std::unique_ptr<EVP_PKEY, void (*)(EVP_PKEY*)>;
using ContextPtr = std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)>;

// Ed25519 signs the whole message at once, so the archive is mapped rather than read into memory.
std::optional<MappedFile> mapped(const fs::path& file) {
    FileDescriptor fd = openFileIfPossible(file);
    std::error_code error;
    auto size = fs::file_size(file, error);
    if (!fd || error) return std::nullopt;
    return MappedFile::map(fd.get(), static_cast<size_t>(size));
}

const unsigned char* bytesOf(const MappedFile& file) { return reinterpret_cast<const unsigned char*>(file.data()); }

std::string decoded(const std::string& base64, size_t size) {
    std::string raw;
    if (!base64Decode(base64, raw) || raw.size() != size) return {};
    return raw;
}

KeyPtr privateKey(const std::string& privateKeyBase64) {
    std::string seed = decoded(privateKeyBase64, 32);
    if (seed.empty()) throw std::runtime_error("the private key is not 32 bytes of Base64");
    const CryptoLibrary& crypto = cryptoLibrary();
    KeyPtr key(crypto.PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr,
                                               reinterpret_cast<const unsigned char*>(seed.data()), seed.size()),
               crypto.PKEY_free);
    if (!key) throw std::runtime_error("the private key is not an Ed25519 key");
    return key;
}

std::string rawPublicKey(EVP_PKEY* key) {
    unsigned char raw[32];
    size_t size = sizeof raw;
    if (cryptoLibrary().PKEY_get_raw_public_key(key, raw, &size) != 1) throw std::runtime_error("no public key");
    return base64Encode(std::string_view(reinterpret_cast<const char*>(raw), size));
}
} // namespace

bool verifyUpdateSignature(const std::string& publicKeyBase64, const std::string& signatureBase64,
                           const fs::path& file) {
    std::string publicKey = decoded(publicKeyBase64, 32);
    std::string signature = decoded(signatureBase64, 64);
    if (publicKey.empty() || signature.empty()) return false;
    const CryptoLibrary& crypto = cryptoLibrary();
    KeyPtr key(crypto.PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                              reinterpret_cast<const unsigned char*>(publicKey.data()),
                                              publicKey.size()),
               crypto.PKEY_free);
    if (!key) return false;
    auto bytes = mapped(file);
    if (!bytes) return false;
    ContextPtr context(crypto.MD_CTX_new(), crypto.MD_CTX_free);
    if (!context || crypto.DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1) return false;
    return crypto.DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                            bytesOf(*bytes), bytes->size()) == 1;
}

UpdateSigningKey generateUpdateSigningKey() {
    std::string seed = randomBytes(32);
    UpdateSigningKey pair;
    pair.privateKeyBase64 = base64Encode(seed);
    pair.publicKeyBase64 = updatePublicKey(pair.privateKeyBase64);
    return pair;
}

std::string updatePublicKey(const std::string& privateKeyBase64) {
    return rawPublicKey(privateKey(privateKeyBase64).get());
}

std::string signUpdate(const std::string& privateKeyBase64, const fs::path& file) {
    KeyPtr key = privateKey(privateKeyBase64);
    auto bytes = mapped(file);
    if (!bytes) throwErrno(file.string());
    const CryptoLibrary& crypto = cryptoLibrary();
    ContextPtr context(crypto.MD_CTX_new(), crypto.MD_CTX_free);
    unsigned char signature[64];
    size_t size = sizeof signature;
    if (!context || crypto.DigestSignInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
        crypto.DigestSign(context.get(), signature, &size, bytesOf(*bytes), bytes->size()) != 1)
        throw std::runtime_error("the archive could not be signed");
    return base64Encode(std::string_view(reinterpret_cast<const char*>(signature), size));
}

} // namespace kavrel
