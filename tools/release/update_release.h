#pragma once
// The launcher's own releases: the signing key of the self-update feed, and the feed's item for a
// relocatable tarball (signed with Ed25519, its versions read from the tarball's "Info.json").
#include "core/fs.h"
#include "platform/update_framework.h"

#include <string>

namespace kavrel::release {

// Writes a new private key (Base64 of the 32-byte seed, readable by its owner only) and returns the
// public key, the value of the application information file's "SUPublicEDKey".
std::string writeUpdateKey(const fs::path& privateKeyFile);

// The feed item for `archive`, to be served at `url`. Throws when the tarball holds no "Info.json"
// with a version.
UpdateItem updateItemFor(const fs::path& archive, const fs::path& privateKeyFile, const std::string& url);

// Writes the feed with `item` first, followed by the items already in `appcast` (an item of the same
// version is replaced).
void writeAppcast(const fs::path& appcast, const UpdateItem& item);

} // namespace kavrel::release
