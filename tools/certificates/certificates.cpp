#include "certificates/certificates.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509v3.h>

#include <array>
#include <ctime>
#include <stdexcept>
#include <utility>

namespace kavrel::certificates {

namespace {

struct BioFree {
    void operator()(BIO* bio) const { BIO_free(bio); }
};
using Bio = std::unique_ptr<BIO, BioFree>;

[[noreturn]] void refuse(const std::string& what) { throw std::runtime_error("certificates: " + what); }

void addExtension(X509* certificate, X509* issuer, int nid, const std::string& value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str());
    if (!extension) refuse("bad extension " + value);
    X509_add_ext(certificate, extension, -1);
    X509_EXTENSION_free(extension);
}

void addName(X509_NAME* name, const char* field, const std::string& value) {
    X509_NAME_add_entry_by_txt(name, field, MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(value.c_str()),
                               -1, -1, 0);
}

// issuer == nullptr: self-signed.
Certificate issue(const Subject& subject, EVP_PKEY* key, X509* issuer, EVP_PKEY* issuerKey, long days,
                  const std::vector<std::pair<int, std::string>>& extensions) {
    Certificate certificate(X509_new());
    X509* x = certificate.get();
    X509_set_version(x, 2);
    std::array<unsigned char, 16> serial{};
    RAND_bytes(serial.data(), static_cast<int>(serial.size()));
    serial[0] &= 0x7f;
    BIGNUM* number = BN_bin2bn(serial.data(), static_cast<int>(serial.size()), nullptr);
    BN_to_ASN1_INTEGER(number, X509_get_serialNumber(x));
    BN_free(number);
    X509_gmtime_adj(X509_getm_notBefore(x), -3600);
    X509_gmtime_adj(X509_getm_notAfter(x), days * kDay);
    X509_set_pubkey(x, key);
    X509_NAME* name = X509_get_subject_name(x);
    if (!subject.organization.empty()) addName(name, "O", subject.organization);
    addName(name, "CN", subject.commonName);
    X509_set_issuer_name(x, issuer ? X509_get_subject_name(issuer) : name);
    for (const auto& [nid, value] : extensions)
        addExtension(x, issuer ? issuer : x, nid, value);
    if (X509_sign(x, issuerKey ? issuerKey : key, EVP_sha256()) == 0) refuse("cannot sign " + subject.commonName);
    return certificate;
}

template <typename Write>
std::string pemOf(Write write) {
    Bio bio(BIO_new(BIO_s_mem()));
    if (write(bio.get()) != 1) refuse("cannot write PEM");
    char* data = nullptr;
    long length = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<size_t>(length));
}

} // namespace

Key newKey() {
    Key key(EVP_EC_gen("P-256"));
    if (!key) refuse("cannot make a key");
    return key;
}

Certificate issueAuthority(const Subject& subject, EVP_PKEY* key, long days) {
    return issue(subject, key, nullptr, nullptr, days,
                 {{NID_basic_constraints, "critical,CA:TRUE"},
                  {NID_key_usage, "critical,keyCertSign,cRLSign"},
                  {NID_subject_key_identifier, "hash"}});
}

Certificate issueServer(const Subject& subject, EVP_PKEY* key, X509* authority, EVP_PKEY* authorityKey,
                        long days, const std::string& names) {
    return issue(subject, key, authority, authorityKey, days,
                 {{NID_basic_constraints, "critical,CA:FALSE"},
                  {NID_key_usage, "critical,digitalSignature"},
                  {NID_ext_key_usage, "serverAuth"},
                  {NID_authority_key_identifier, "keyid:always"},
                  {NID_subject_alt_name, names}});
}

bool validFor(X509* certificate, long seconds) {
    time_t later = time(nullptr) + seconds;
    return X509_cmp_time(X509_get0_notAfter(certificate), &later) > 0;
}

std::string pem(X509* certificate) {
    return pemOf([&](BIO* bio) { return PEM_write_bio_X509(bio, certificate); });
}

std::string pem(EVP_PKEY* key) {
    return pemOf([&](BIO* bio) { return PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr); });
}

Key readKey(const std::string& pemText) {
    Bio bio(BIO_new_mem_buf(pemText.data(), static_cast<int>(pemText.size())));
    return Key(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
}

Certificate readCertificate(const std::string& pemText) {
    Bio bio(BIO_new_mem_buf(pemText.data(), static_cast<int>(pemText.size())));
    return Certificate(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
}

} // namespace kavrel::certificates
