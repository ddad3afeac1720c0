#include "certificates.h"

#include "platform/files.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <array>
#include <memory>
#include <stdexcept>

namespace kavrel::sandbox {

namespace {

struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertificateFree {
    void operator()(X509* certificate) const { X509_free(certificate); }
};
struct BioFree {
    void operator()(BIO* bio) const { BIO_free(bio); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Certificate = std::unique_ptr<X509, CertificateFree>;
using Bio = std::unique_ptr<BIO, BioFree>;

[[noreturn]] void refuse(const std::string& what) {
    throw std::runtime_error("certificates: " + what);
}

constexpr long kDay = 24 * 3600;

Key readKey(const fs::path& file) {
    auto text = readFile(file);
    if (!text) return nullptr;
    Bio bio(BIO_new_mem_buf(text->data(), static_cast<int>(text->size())));
    return Key(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
}

Certificate readCertificate(const fs::path& file) {
    auto text = readFile(file);
    if (!text) return nullptr;
    Bio bio(BIO_new_mem_buf(text->data(), static_cast<int>(text->size())));
    return Certificate(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
}

std::string pem(X509* certificate) {
    Bio bio(BIO_new(BIO_s_mem()));
    PEM_write_bio_X509(bio.get(), certificate);
    char* data = nullptr;
    long length = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<size_t>(length));
}

std::string pem(EVP_PKEY* key) {
    Bio bio(BIO_new(BIO_s_mem()));
    PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr);
    char* data = nullptr;
    long length = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<size_t>(length));
}

void addExtension(X509* certificate, X509* issuer, int nid, const std::string& value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str());
    if (!extension) refuse("bad extension " + value);
    X509_add_ext(certificate, extension, -1);
    X509_EXTENSION_free(extension);
}

// issuer == nullptr: self-signed.
Certificate issue(const std::string& commonName, EVP_PKEY* key, X509* issuer, EVP_PKEY* issuerKey, long days,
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
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>("Kavrel sandbox"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1, 0);
    X509_set_issuer_name(x, issuer ? X509_get_subject_name(issuer) : name);
    for (const auto& [nid, value] : extensions)
        addExtension(x, issuer ? issuer : x, nid, value);
    if (X509_sign(x, issuerKey ? issuerKey : key, EVP_sha256()) == 0) refuse("cannot sign " + commonName);
    return certificate;
}

Key newKey() {
    Key key(EVP_EC_gen("P-256"));
    if (!key) refuse("cannot make a key");
    return key;
}

bool validFor(X509* certificate, long seconds) {
    time_t later = time(nullptr) + seconds;
    return X509_cmp_time(X509_get0_notAfter(certificate), &later) > 0;
}

bool serverCertificateFits(X509* certificate, EVP_PKEY* key, X509* authority, EVP_PKEY* authorityKey,
                           const std::vector<std::string>& hostNames) {
    if (X509_verify(certificate, authorityKey) != 1) return false;
    if (X509_check_private_key(certificate, key) != 1) return false;
    if (X509_check_issued(authority, certificate) != X509_V_OK) return false;
    if (!validFor(certificate, 7 * kDay)) return false;
    for (const auto& host : hostNames)
        if (X509_check_host(certificate, host.c_str(), host.size(), X509_CHECK_FLAG_NO_WILDCARDS, nullptr) !=
            1)
            return false;
    return X509_check_ip_asc(certificate, "127.0.0.1", 0) == 1;
}

} // namespace

CertificateFiles ensureCertificates(const fs::path& stateFolder, const std::vector<std::string>& hostNames) {
    CertificateFiles files{stateFolder / "ca.pem", stateFolder / "server.pem",
                           stateFolder / "server-key.pem"};
    fs::path authorityKeyFile = stateFolder / "ca-key.pem";

    Key authorityKey = readKey(authorityKeyFile);
    Certificate authority = readCertificate(files.authority);
    if (!authorityKey || !authority || X509_check_private_key(authority.get(), authorityKey.get()) != 1 ||
        !validFor(authority.get(), 30 * kDay)) {
        authorityKey = newKey();
        authority = issue("Kavrel sandbox authority", authorityKey.get(), nullptr, nullptr, 3650,
                          {{NID_basic_constraints, "critical,CA:TRUE"},
                           {NID_key_usage, "critical,keyCertSign,cRLSign"},
                           {NID_subject_key_identifier, "hash"}});
        atomicWrite(authorityKeyFile, pem(authorityKey.get()), fs::perms(0600));
        atomicWrite(files.authority, pem(authority.get()));
    }

    Key key = readKey(files.key);
    Certificate certificate = readCertificate(files.certificate);
    if (key && certificate &&
        serverCertificateFits(certificate.get(), key.get(), authority.get(), authorityKey.get(), hostNames))
        return files;

    key = newKey();
    std::string names = "DNS:localhost,DNS:*.localhost,IP:127.0.0.1";
    for (const auto& host : hostNames)
        if (host != "localhost") names += ",DNS:" + host;
    certificate = issue("localhost", key.get(), authority.get(), authorityKey.get(), 365,
                        {{NID_basic_constraints, "critical,CA:FALSE"},
                         {NID_key_usage, "critical,digitalSignature"},
                         {NID_ext_key_usage, "serverAuth"},
                         {NID_authority_key_identifier, "keyid:always"},
                         {NID_subject_alt_name, names}});
    atomicWrite(files.key, pem(key.get()), fs::perms(0600));
    atomicWrite(files.certificate, pem(certificate.get()));
    return files;
}

} // namespace kavrel::sandbox
