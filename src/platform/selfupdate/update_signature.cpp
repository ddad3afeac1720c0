#include "platform/selfupdate/update_signature.h"

#include "core/crypto.h"
#include "core/errors.h"

#include <openssl/evp.h>

#include <fcntl.h>
#include <memory>
#include <stdexcept>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kavrel {

namespace {
using KeyPtr = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using ContextPtr = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;

// Ed25519 signs the whole message at once, so the archive is mapped rather than read into memory.
class MappedFile {
  public:
    explicit MappedFile(const fs::path& path) {
        fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd_ < 0) return;
        struct stat info {};
        if (::fstat(fd_, &info) != 0) return;
        size_ = static_cast<size_t>(info.st_size);
        if (size_ == 0) {
            ok_ = true;
            return;
        }
        void* data = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd_, 0);
        if (data == MAP_FAILED) return;
        data_ = static_cast<const unsigned char*>(data);
        ok_ = true;
    }
    ~MappedFile() {
        if (data_) ::munmap(const_cast<unsigned char*>(data_), size_);
        if (fd_ >= 0) ::close(fd_);
    }
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    bool ok() const { return ok_; }
    const unsigned char* data() const { return data_ ? data_ : reinterpret_cast<const unsigned char*>(""); }
    size_t size() const { return size_; }

  private:
    int fd_ = -1;
    const unsigned char* data_ = nullptr;
    size_t size_ = 0;
    bool ok_ = false;
};

std::string decoded(const std::string& base64, size_t size) {
    std::string raw;
    if (!base64Decode(base64, raw) || raw.size() != size) return {};
    return raw;
}

KeyPtr privateKey(const std::string& privateKeyBase64) {
    std::string seed = decoded(privateKeyBase64, 32);
    if (seed.empty()) throw std::runtime_error("the private key is not 32 bytes of Base64");
    KeyPtr key(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr,
                                            reinterpret_cast<const unsigned char*>(seed.data()), seed.size()),
               EVP_PKEY_free);
    if (!key) throw std::runtime_error("the private key is not an Ed25519 key");
    return key;
}

std::string rawPublicKey(EVP_PKEY* key) {
    unsigned char raw[32];
    size_t size = sizeof raw;
    if (EVP_PKEY_get_raw_public_key(key, raw, &size) != 1) throw std::runtime_error("no public key");
    return base64Encode(std::string_view(reinterpret_cast<const char*>(raw), size));
}
} // namespace

bool verifyUpdateSignature(const std::string& publicKeyBase64, const std::string& signatureBase64,
                           const fs::path& file) {
    std::string publicKey = decoded(publicKeyBase64, 32);
    std::string signature = decoded(signatureBase64, 64);
    if (publicKey.empty() || signature.empty()) return false;
    KeyPtr key(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                           reinterpret_cast<const unsigned char*>(publicKey.data()), publicKey.size()),
               EVP_PKEY_free);
    if (!key) return false;
    MappedFile bytes(file);
    if (!bytes.ok()) return false;
    ContextPtr context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1) return false;
    return EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                            bytes.data(), bytes.size()) == 1;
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
    MappedFile bytes(file);
    if (!bytes.ok()) throwErrno(file.string());
    ContextPtr context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    unsigned char signature[64];
    size_t size = sizeof signature;
    if (!context || EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
        EVP_DigestSign(context.get(), signature, &size, bytes.data(), bytes.size()) != 1)
        throw std::runtime_error("the archive could not be signed");
    return base64Encode(std::string_view(reinterpret_cast<const char*>(signature), size));
}

} // namespace kavrel
