#pragma once
// The sandbox's players and their sign-in sessions, kept in one JSON file in the state folder so that a
// restart keeps everyone signed in and `kavrel-sandbox --issue-session` (a second process) can add a
// session the running server honours at once. Every operation locks the file (flock on a lock file
// beside it), reads it, changes it and writes it back atomically; nothing is cached in memory.
#include "core/fs.h"
#include "core/json.h"

#include <functional>
#include <optional>
#include <string>

namespace kavrel::sandbox {

class AccountStore {
  public:
    explicit AccountStore(fs::path file);

    // Creates the player when missing (the key is the lower-cased nickname) and starts a session for
    // it. The token is 43 characters of URL-safe Base64: 32 random bytes without padding.
    std::string issueSession(const std::string& nickname, const std::string& provider = "sandbox");
    // The account a session token belongs to, or nothing for an unknown or ended session.
    std::optional<Json> accountForSession(const std::string& token) const;
    // Each answers how many sessions it ended.
    size_t endSession(const std::string& token);
    size_t endSessionsOf(const std::string& nickname);
    // The account of a nickname, created when missing.
    Json ensureAccount(const std::string& nickname, const std::string& provider = "sandbox");
    // Applies `change` to the account of `nickname` (which must exist) and stores the result.
    Json updateAccount(const std::string& nickname, const std::function<void(Json&)>& change);
    Json snapshot() const;

  private:
    Json transact(const std::function<void(Json&)>& change) const;
    fs::path file_;
};

// "^[A-Za-z0-9_]{3,16}$": the nickname form the whole network uses.
bool isNickname(const std::string& text);
// The player's 32-digit identifier, derived from the nickname so it survives a reset of the store.
std::string playerId(const std::string& nickname);
// 32 random bytes as 43 characters of URL-safe Base64 without padding.
std::string randomToken();
// URL-safe Base64 without padding.
std::string base64Url(std::string_view bytes);

} // namespace kavrel::sandbox
