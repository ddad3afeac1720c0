#pragma once
// The sandbox's own certificate authority and the one server certificate every sandbox host shares.
// Both live in the state folder and are reused across starts, so a launcher that trusts the CA once
// keeps trusting it. The server certificate is issued again when it does not cover every host name the
// sandbox serves (a new host was added), is close to expiry, or was not signed by the CA on disk.
#include <filesystem>
#include <string>
#include <vector>

namespace kavrel::sandbox {

struct CertificateFiles {
    std::filesystem::path authority;   // ca.pem, the file clients trust
    std::filesystem::path certificate; // server.pem
    std::filesystem::path key;         // server-key.pem (0600)
};

// Names are listed in the certificate one by one: curl accepts no wildcard over the single label
// "localhost", so "*.localhost" alone would cover nothing.
CertificateFiles ensureCertificates(const std::filesystem::path& stateFolder,
                                    const std::vector<std::string>& hostNames);

} // namespace kavrel::sandbox
