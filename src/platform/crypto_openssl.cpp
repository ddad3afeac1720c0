// The core's hashes, Base64 and randomness (core/crypto.h) on OpenSSL's libcrypto, opened on first
// use. On macOS this is where CommonCrypto (CC_SHA1/CC_SHA256/CC_MD5, SecRandomCopyBytes) would go.
#include "core/crypto.h"
#include "core/errors.h"
#include "platform/crypto_library.h"

namespace kavrel {

struct Hasher::State {
    const CryptoLibrary& crypto = cryptoLibrary();
    EVP_MD_CTX* context = nullptr;
    ~State() { crypto.MD_CTX_free(context); }
};

namespace {
const EVP_MD* algorithm(const CryptoLibrary& crypto, HashKind kind) {
    switch (kind) {
    case HashKind::sha1: return crypto.sha1();
    case HashKind::sha256: return crypto.sha256();
    case HashKind::md5: return crypto.md5();
    }
    return crypto.sha256();
}
} // namespace

Hasher::Hasher(HashKind kind) : state_(std::make_unique<State>()) {
    const CryptoLibrary& crypto = state_->crypto;
    state_->context = crypto.MD_CTX_new();
    if (!state_->context || crypto.DigestInit_ex(state_->context, algorithm(crypto, kind), nullptr) != 1)
        throw InternalError("hash initialisation failed");
}

Hasher::~Hasher() = default;

void Hasher::update(const void* data, size_t size) {
    if (size > 0) state_->crypto.DigestUpdate(state_->context, data, size);
}

std::string Hasher::finishRaw() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    state_->crypto.DigestFinal_ex(state_->context, digest, &length);
    return std::string(reinterpret_cast<char*>(digest), length);
}

std::string base64Encode(std::string_view bytes) {
    std::string out(4 * ((bytes.size() + 2) / 3), '\0');
    int n = cryptoLibrary().EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                        reinterpret_cast<const unsigned char*>(bytes.data()),
                                        static_cast<int>(bytes.size()));
    out.resize(static_cast<size_t>(n));
    return out;
}

bool base64Decode(std::string_view text, std::string& out) {
    if (text.size() % 4 != 0) return false;
    out.assign(3 * text.size() / 4, '\0');
    int n = cryptoLibrary().DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                        reinterpret_cast<const unsigned char*>(text.data()),
                                        static_cast<int>(text.size()));
    if (n < 0) return false;
    size_t padding = 0;
    if (!text.empty() && text.back() == '=') ++padding;
    if (text.size() > 1 && text[text.size() - 2] == '=') ++padding;
    out.resize(static_cast<size_t>(n) - padding);
    return true;
}

std::string randomBytes(size_t count) {
    std::string bytes(count, '\0');
    if (cryptoLibrary().RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), static_cast<int>(count)) != 1)
        throw InternalError("random generator failed");
    return bytes;
}

} // namespace kavrel
