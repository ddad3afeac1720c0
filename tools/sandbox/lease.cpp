#include "lease.h"
#include "platform/files.h"

#include "accounts.h"
#include "core/crypto.h"
#include "core/json.h"

#include <ctime>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <stdexcept>

namespace kavrel::sandbox {

struct LeaseSigner::Key {
    EVP_PKEY* key = nullptr;
    ~Key() { EVP_PKEY_free(key); }
};

namespace {

EVP_PKEY* readKey(const fs::path& file) {
    auto text = readFile(file);
    if (!text) return nullptr;
    BIO* bio = BIO_new_mem_buf(text->data(), static_cast<int>(text->size()));
    EVP_PKEY* key = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    if (key && EVP_PKEY_id(key) != EVP_PKEY_ED25519) {
        EVP_PKEY_free(key);
        return nullptr;
    }
    return key;
}

std::string signature(EVP_PKEY* key, const std::string& message) {
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    std::string out(64, '\0');
    size_t length = out.size();
    bool signedOk =
        EVP_DigestSignInit(context, nullptr, nullptr, nullptr, key) == 1 &&
        EVP_DigestSign(context, reinterpret_cast<unsigned char*>(out.data()), &length,
                       reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
    EVP_MD_CTX_free(context);
    if (!signedOk || length != 64) throw std::runtime_error("lease: cannot sign");
    return out;
}

} // namespace

LeaseSigner::LeaseSigner(const fs::path& keyFile) : key_(std::make_unique<Key>()) {
    key_->key = readKey(keyFile);
    if (key_->key) return;
    key_->key = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
    if (!key_->key) throw std::runtime_error("lease: cannot make a key");
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_PrivateKey(bio, key_->key, nullptr, nullptr, 0, nullptr, nullptr);
    char* data = nullptr;
    long length = BIO_get_mem_data(bio, &data);
    std::string pem(data, static_cast<size_t>(length));
    BIO_free(bio);
    atomicWrite(keyFile, pem, fs::perms(0600));
}

LeaseSigner::~LeaseSigner() = default;

std::string LeaseSigner::issue(const std::string& playerId, const std::string& nickname,
                               long validSeconds) const {
    Json claims{{"sub", playerId}, {"nick", nickname}, {"exp", std::time(nullptr) + validSeconds}};
    std::string body = base64Url(claims.dump());
    return body + "." + base64Url(signature(key_->key, body));
}

bool LeaseSigner::verify(const std::string& lease) const {
    auto dot = lease.find('.');
    if (dot == std::string::npos) return false;
    std::string body = lease.substr(0, dot);
    return lease.substr(dot + 1) == base64Url(signature(key_->key, body));
}

} // namespace kavrel::sandbox
