#pragma once
// The link to the maker's auth service and the owner of the private "Auth" folder in the launcher's
// storage: it obtains the game credential for each start, writes the launch argument file that hands
// the credential to Java without putting it in an argument vector, and reads the per-nickname device
// keys. GameAuthError, the error every online operation raises for a service failure, lives here too.
#include "core/errors.h"
#include "base/settings.h"
#include "core/async.h"
#include "services/game_credential.h"

#include <exception>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace kavrel {

namespace fs = std::filesystem;

// A service failure, named by the service's machine code (or one the launcher raises itself:
// "unavailable", "signin_required", ...). The player reads the sentence the code selects.
class GameAuthError : public Error {
  public:
    explicit GameAuthError(std::string code);
    std::string code;
    std::string errorDescription;
};

// The Russian sentence for a service code; codes are compared exactly.
const std::string& gameAuthMessage(std::string_view code);

// A successful reply whose body is not the record it should be: not JSON, not an object, a required
// field missing or a field of the wrong type. Like the platform's decoder, its text never quotes the
// body (a reply may carry a secret).
class DecodingError : public DecodeError {
  public:
    using DecodeError::DecodeError;
};

class GameAuth {
  public:
    // `storage`: the launcher's storage directory. Touches nothing on disk.
    GameAuth(const fs::path& storage, Settings settings);

    // The "Auth" folder.
    const fs::path& storage() const { return storage_; }

    // The auth service's base URL ("/kavrelgames/auth" on the maker's service host); the other service
    // addresses are built from it.
    static std::string service(const Settings& settings);
    std::string service() const { return service(settings_); }

    // Makes sure the Auth folder exists with mode 0700, tightening one that existed before. Throws
    // PlatformError.
    void privateStorage() const;

    // The device key file of a nickname: its lower-cased SHA-256 as hex + ".key", in the Auth folder.
    fs::path deviceFile(std::string_view nickname) const;
    // The stored device key exactly as read, or nothing when the file is missing, unreadable or not ASCII.
    std::optional<std::string> existingDevice(std::string_view nickname) const;

    // Asks the auth service for a game credential, sending the session token `social` as the bearer
    // token; the nickname is not sent, only checked against the reply. Blocks for up to the request's
    // time limit (authTimeoutSeconds). Throws NetworkError (transport failure), DecodingError (a 200
    // whose body is no credential) or GameAuthError (any other refusal, or a credential that does not
    // fit the nickname or has a malformed id or token).
    GameCredential issue(std::string_view nickname, std::string_view social) const;

    // `co_await auth.issue(main, nickname, social)`: the blocking issue on a thread of its own,
    // resuming on `main` with the credential or the error.
    auto issue(MainQueue& main, std::string nickname, std::string social) const {
        return onThread(main, [auth = *this, nickname = std::move(nickname), social = std::move(social)] {
            return auth.issue(nickname, social);
        });
    }

    // Writes one launch's argument list for Java's "@file" option: a new 0600 file "launch-<UUID>.args"
    // in the private Auth folder, one quoted argument per line. Returns its path. Throws PlatformError.
    fs::path argumentsFile(const std::vector<std::string>& arguments) const;

  private:
    fs::path storage_;
    Settings settings_;
};

} // namespace kavrel
