#pragma once
// Mod leases: what the auth service hands out with a credential so the maker's mods can tell a start
// through the launcher from any other. A lease is base64url(claims) + "." + base64url(Ed25519
// signature of the claims): 60 to 160 characters, a dot, then exactly 86 (a 64-byte signature). The
// signing key lives in the state folder, so leases stay verifiable across restarts.
#include "core/fs.h"

#include <memory>
#include <string>

namespace kavrel::sandbox {

class LeaseSigner {
  public:
    explicit LeaseSigner(const fs::path& keyFile);
    ~LeaseSigner();
    LeaseSigner(const LeaseSigner&) = delete;
    LeaseSigner& operator=(const LeaseSigner&) = delete;

    std::string issue(const std::string& playerId, const std::string& nickname, long validSeconds) const;
    bool verify(const std::string& lease) const;

  private:
    struct Key;
    std::unique_ptr<Key> key_;
};

} // namespace kavrel::sandbox
