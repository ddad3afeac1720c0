#include "certificates.h"

#include "certificates/certificates.h"
#include "platform/files.h"

#include <openssl/x509v3.h>

namespace kavrel::sandbox {

namespace {

using certificates::Certificate;
using certificates::Key;
using certificates::kDay;

const char* const kOrganization = "Kavrel sandbox";

Key readKey(const fs::path& file) {
    auto text = readFile(file);
    return text ? certificates::readKey(*text) : nullptr;
}

Certificate readCertificate(const fs::path& file) {
    auto text = readFile(file);
    return text ? certificates::readCertificate(*text) : nullptr;
}

bool serverCertificateFits(X509* certificate, EVP_PKEY* key, X509* authority, EVP_PKEY* authorityKey,
                           const std::vector<std::string>& hostNames) {
    if (X509_verify(certificate, authorityKey) != 1) return false;
    if (X509_check_private_key(certificate, key) != 1) return false;
    if (X509_check_issued(authority, certificate) != X509_V_OK) return false;
    if (!certificates::validFor(certificate, 7 * kDay)) return false;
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
        !certificates::validFor(authority.get(), 30 * kDay)) {
        authorityKey = certificates::newKey();
        authority = certificates::issueAuthority({"Kavrel sandbox authority", kOrganization}, authorityKey.get(),
                                                 3650);
        atomicWrite(authorityKeyFile, certificates::pem(authorityKey.get()), fs::perms(0600));
        atomicWrite(files.authority, certificates::pem(authority.get()));
    }

    Key key = readKey(files.key);
    Certificate certificate = readCertificate(files.certificate);
    if (key && certificate &&
        serverCertificateFits(certificate.get(), key.get(), authority.get(), authorityKey.get(), hostNames))
        return files;

    key = certificates::newKey();
    std::string names = "DNS:localhost,DNS:*.localhost,IP:127.0.0.1";
    for (const auto& host : hostNames)
        if (host != "localhost") names += ",DNS:" + host;
    certificate = certificates::issueServer({"localhost", kOrganization}, key.get(), authority.get(),
                                            authorityKey.get(), 365, names);
    atomicWrite(files.key, certificates::pem(key.get()), fs::perms(0600));
    atomicWrite(files.certificate, certificates::pem(certificate.get()));
    return files;
}

} // namespace kavrel::sandbox
