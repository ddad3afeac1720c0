#pragma once
// Community pages and the player's portal profile: the page's requests carried to the maker's portal
// under the session token, the replies handed back. A reply reaches the page only while the token it
// was asked with is still the stored one, so one player's data never shows after a sign-out or a
// sign-in as someone else.
#include "base/ports.h"
#include "core/async.h"
#include "core/fs.h"
#include "core/json.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kavrel {

struct PortalProfile {
    struct Note {
        std::string id;
        std::string body;
        std::int64_t created = 0;
    };
    std::string nickname;
    std::string skin;
    std::string bio;
    std::vector<std::string> achievements;
    std::optional<std::map<std::string, std::string>> steamLook;
    std::optional<std::string> avatar;
    std::optional<std::vector<Note>> notes;

    static PortalProfile decode(const Json& value);
    // The "portal-profile" event: optional keys only when the reply had them.
    Json event() const;
};

// A query written as JSON must stay below this many bytes; a profile at or below the other.
inline constexpr size_t kCommunityQueryLimit = 42'000;
inline constexpr size_t kPortalProfileLimit = 179'999;

class PortalCommunity {
  public:
    PortalCommunity(Ports ports, fs::path storage);

    // "community": {"req": integer, "query": object} → one "community" event with "rid".
    void communityAction(const Json& message);
    // "portal-profile": {"profile": object} → "portal-profile" on success, nothing otherwise.
    void syncPortalProfile(const Json& message);

    int inFlight() const { return inFlight_; }

  private:
    Task community(std::int64_t request, std::string bytes, std::string token);
    Task profile(Json profile, std::string token);

    Ports ports_;
    fs::path storage_;
    int inFlight_ = 0;
};

} // namespace kavrel
