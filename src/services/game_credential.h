#pragma once
// The game identity issued by the auth service for one start: the player's name, the account id, the
// token the game presents to the session server and, for the main pack, the mod lease.
#include <optional>
#include <string>

namespace kavrel {

struct GameCredential {
    std::string name;
    std::string id;
    std::string accessToken;
    std::optional<std::string> modLease;
};

} // namespace kavrel
