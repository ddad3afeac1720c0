#pragma once
// Which addresses the launcher hands to the player's browser. Both rules judge the address as curl's
// URL parser reads it, with the path taken as written (dot segments are not resolved away), and the
// address is then opened exactly as it came.
#include "base/settings.h"

#include <optional>
#include <string>

namespace kavrel {

struct LinkParts {
    std::string scheme;
    std::string host; // lower-cased
    std::string port; // explicit port, or empty
    bool hasUser = false;     // a user name or a password
    bool hasFragment = false;
    std::string path;
};

// Nothing for text that is not an absolute URL.
std::optional<LinkParts> parseLink(const std::string& url);

// Whether the link's host and port are those of `authority`: "host[:port]" or an origin
// "https://host[:port]"; without a port both mean the https default.
bool onAuthority(const LinkParts& link, const std::string& authority);

// A sign-in page: https on the service host, the pack storage mirror's host or Telegram's short-link
// host, with no user name or password in it.
bool isOpenableSignInUrl(const std::string& url, const Settings& settings);

// A payment link: https on exactly Telegram's short-link host, no port, user, password or fragment,
// and a path naming one bot ("/" + 5 to 32 letters, digits or underscores); a query is allowed.
// In development the setting may carry the sandbox's port, which the link must then name.
bool isTelegramBotLink(const std::string& url, const Settings& settings);

} // namespace kavrel
