#pragma once
// Steam backgrounds, the player's Steam banner and the wallet balance relayed to the page, and the
// page's cosmetic pictures delivered as data URLs from a verified local cache or the maker's art store.
#include "base/ports.h"
#include "core/async.h"
#include "core/fs.h"
#include "core/json.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace kavrel {

// One picture of the cosmetics manifest.
struct LauncherArtwork {
    std::string file;
    std::int64_t bytes = 0;
    std::string sha256;
    std::string mediaType;
    static LauncherArtwork decode(const Json& value);
};

// The manifest "Runtime/cosmetics.json": asset identifier → picture. Throws DecodingError for a file
// that is not such an object, or whose entry names anything but a plain file name (which could reach
// outside the cache folder or the art store's folder).
std::map<std::string, LauncherArtwork> decodeCosmeticsManifest(const std::string& bytes);

// The bytes are exactly the entry's picture: its size and its SHA-256 as lowercase hex text.
bool valid(const std::string& bytes, const LauncherArtwork& entry);

// "data:" + media type + ";base64," + standard Base64 with padding, on one line.
std::string dataUrl(const std::string& mediaType, const std::string& bytes);

// The query of "steam-list": each of "appid", "q", "cursor", "kind" that is text, not empty and at
// most 360 bytes, percent-encoded except for the unreserved characters; "" when none qualifies.
std::string steamListQuery(const Json& message);

inline constexpr const char* kCosmeticFailed = "Не удалось загрузить оформление. Попробуй снова.";

class SteamCosmetics {
  public:
    // `storage`: the launcher's storage directory (token, "Cosmetics" cache); `resources`: the folder
    // holding Runtime/cosmetics.json.
    SteamCosmetics(Ports ports, fs::path storage, fs::path resources);

    // "steam-list", "steam-banner-get", "steam-banner-set" or "wallet-get" with the page's message.
    void steamAction(const std::string& action, const Json& message);
    // "cosmetic-asset" with its "asset" text.
    void loadCosmetic(const std::string& asset);

    int inFlight() const { return inFlight_; }

  private:
    // The builder of the answer's event kind ("steam-list", "wallet", "steam-banner").
    using AccountEvent = Json (*)(std::int64_t request, std::optional<Json> reply);
    Task account(AccountEvent answer, std::int64_t request, std::string url, std::optional<std::string> steam,
                 std::optional<std::string> token);
    Task cosmetic(std::string asset, LauncherArtwork entry);

    Ports ports_;
    fs::path storage_;
    fs::path resources_;
    int inFlight_ = 0;
};

} // namespace kavrel
