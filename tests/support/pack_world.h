#pragma once
// A signed-in launcher in a temporary home against a local private pack storage: tests build a release
// with the release builder into `runtime` (shipped) and `store` (served), then call the launcher's pack
// operations as a start would. The user's home (HOME) points into the temporary folder for the
// object's life, so the player's Downloads folder is the test's own.
#include "app/launcher.h"
#include "core/errors.h"
#include "support/fake_host.h"
#include "support/https_server.h"
#include "support/test_paths.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kavrel::test {

class PackWorld {
  public:
    // The primary storage and its mirror, both on the test server.
    static constexpr const char* kStorageHost = "kavrel.localhost";
    static constexpr const char* kMirrorHost = "mirror.kavrel.localhost";
    static constexpr const char* kToken = "Zk3vQ9xLmT2aB7cD4eF6gH8iJ0kL1mN5oP_rS-tUvWx";

    PackWorld();
    ~PackWorld();
    PackWorld(const PackWorld&) = delete;
    PackWorld& operator=(const PackWorld&) = delete;

    TempDir home;
    HttpsServer server;
    FakeHost host;
    Settings settings;
    const fs::path resources = home / "resources";
    const fs::path runtime = resources / "Runtime";
    // What the storage serves, by file name.
    const fs::path store = home / "store";
    std::unique_ptr<Launcher> launcher;

    // Creates the launcher with `settings` as they are now and serves every file of `store` under its
    // name on the primary storage (requiring the token); the mirror answers 404.
    void start();
    // Serves `bytes` under a storage name instead of the file, e.g. a damaged copy.
    void serveInstead(const std::string& name, std::string bytes);
    // Requests the storage received for a name, on both hosts.
    size_t storageRequests(const std::string& name) const;
    size_t allStorageRequests() const;

    // The launcher's pack download folder and the player's own Downloads folder.
    fs::path packDownloads() const;
    fs::path userDownloads() const { return home / "user/Downloads"; }

    // Runs the main queue's pending jobs and answers the progress messages sent so far.
    std::vector<std::string> progressMessages();

  private:
    std::optional<std::string> savedHome_;
    std::optional<std::string> savedConfig_;
};

// File names directly in `folder`, sorted; none when it does not exist.
std::vector<std::string> namesIn(const fs::path& folder);

} // namespace kavrel::test
