#pragma once
// A private certificate authority and the server certificates it signs, for servers on loopback (the
// sandbox and the tests' HTTPS server). Keys are P-256; every failure throws std::runtime_error.
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kavrel::certificates {

struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertificateFree {
    void operator()(X509* certificate) const { X509_free(certificate); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Certificate = std::unique_ptr<X509, CertificateFree>;

constexpr long kDay = 24 * 3600;

Key newKey();

struct Subject {
    std::string commonName;
    // The "O" entry; none when empty.
    std::string organization;
};

// A self-signed authority valid for `days` (from an hour ago).
Certificate issueAuthority(const Subject& subject, EVP_PKEY* key, long days);

// A server certificate for `key`, signed by the authority, valid for `days`, naming `names` as its
// subject alternative names ("DNS:localhost,IP:127.0.0.1", …). curl accepts no wildcard over the
// single label "localhost", so every host name a server uses is best named on its own.
Certificate issueServer(const Subject& subject, EVP_PKEY* key, X509* authority, EVP_PKEY* authorityKey,
                        long days, const std::string& names);

// True while the certificate is valid for at least `seconds` more.
bool validFor(X509* certificate, long seconds);

std::string pem(X509* certificate);
std::string pem(EVP_PKEY* key);
// Nothing when the text holds no such PEM block.
Key readKey(const std::string& pemText);
Certificate readCertificate(const std::string& pemText);

} // namespace kavrel::certificates
