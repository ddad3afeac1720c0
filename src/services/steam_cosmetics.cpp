#include "services/steam_cosmetics.h"

#include "base/page_events.h"
#include "core/crypto.h"
#include "core/text.h"
#include "platform/files.h"
#include "services/reply_fields.h"
#include "services/service_requests.h"

namespace kavrel {

namespace {

constexpr size_t kQueryValueLimit = 360;
constexpr size_t kBannerLimit = 120;
constexpr std::int64_t kArtworkLimit = 2'000'000;

bool isPlainFileName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\\') == std::string::npos && name.find('\0') == std::string::npos;
}

} // namespace

LauncherArtwork LauncherArtwork::decode(const Json& value) {
    return {reply::requiredText(value, "file"), reply::integer(reply::required(value, "bytes")),
            reply::requiredText(value, "sha256"), reply::requiredText(value, "mediaType")};
}

std::map<std::string, LauncherArtwork> decodeCosmeticsManifest(const std::string& bytes) {
    auto parsed = parseJson(bytes);
    if (!parsed) reply::malformed();
    std::map<std::string, LauncherArtwork> manifest;
    for (const auto& [asset, entry] : reply::object(*parsed).items()) {
        LauncherArtwork artwork = LauncherArtwork::decode(entry);
        if (!isPlainFileName(artwork.file)) reply::malformed();
        manifest.emplace(asset, std::move(artwork));
    }
    return manifest;
}

bool valid(const std::string& bytes, const LauncherArtwork& entry) {
    return entry.bytes >= 0 && bytes.size() == static_cast<std::uint64_t>(entry.bytes) && sha256Hex(bytes) == entry.sha256;
}

std::string dataUrl(const std::string& mediaType, const std::string& bytes) {
    return "data:" + mediaType + ";base64," + base64Encode(bytes);
}

std::string steamListQuery(const Json& message) {
    std::string query;
    for (const char* key : {"appid", "q", "cursor", "kind"}) {
        auto value = stringAt(message, key);
        if (!value || value->empty() || value->size() > kQueryValueLimit) continue;
        query += query.empty() ? '?' : '&';
        query.append(key).append("=").append(percentEncoded(*value));
    }
    return query;
}

SteamCosmetics::SteamCosmetics(Ports ports, fs::path storage, fs::path resources)
    : ports_(ports), storage_(std::move(storage)), resources_(std::move(resources)) {}

void SteamCosmetics::steamAction(const std::string& action, const Json& message) {
    std::int64_t request = integerAt(message, "request").value_or(0);
    std::string service = GameAuth::service(ports_.settings);
    if (action == "steam-list") {
        account(event::steamList, request, service + "/api/steam/backgrounds" + steamListQuery(message), std::nullopt,
                std::nullopt);
        return;
    }
    auto token = socialSecret(storage_);
    if (!token) return;
    if (action == "wallet-get") {
        account(event::wallet, request, service + "/api/account/wallet", std::nullopt, token);
    } else if (action == "steam-banner-get") {
        account(event::steamBanner, request, service + "/api/account/banner", std::nullopt, token);
    } else if (action == "steam-banner-set") {
        auto steam = stringAt(message, "steam");
        if (!steam || steam->size() > kBannerLimit) return;
        account(event::steamBanner, request, service + "/api/account/banner", steam, token);
    }
}

Task SteamCosmetics::account(AccountEvent answer, std::int64_t request, std::string url, std::optional<std::string> steam,
                             std::optional<std::string> token) {
    InFlight counted(inFlight_);
    std::string reply;
    try {
        ServiceCall call{std::move(url), std::nullopt, std::nullopt, token};
        if (steam) call.body = std::map<std::string, std::string>{{"steam", *steam}};
        auto exchange = serviceRequestAsync(ports_.main, std::move(call), ports_.settings);
        reply = co_await exchange;
    } catch (...) {
        ports_.events.emit(answer(request, std::nullopt));
        co_return;
    }
    if (token && socialSecret(storage_) != token) co_return;
    auto parsed = parseJson(reply);
    if (!parsed) {
        ports_.events.emit(answer(request, std::nullopt));
        co_return;
    }
    if (!parsed->is_object()) co_return;
    ports_.events.emit(answer(request, std::move(*parsed)));
}

void SteamCosmetics::loadCosmetic(const std::string& asset) {
    if (!wholeMatch("^[a-z0-9-]{1,32}$", asset)) return;
    auto failed = [&] { ports_.events.emit(event::cosmeticError(asset, kCosmeticFailed)); };
    std::map<std::string, LauncherArtwork> manifest;
    try {
        manifest = decodeCosmeticsManifest(readFileOrThrow(resources_ / "Runtime/cosmetics.json"));
    } catch (...) {
        return failed();
    }
    auto found = manifest.find(asset);
    if (found == manifest.end()) return;
    const LauncherArtwork& entry = found->second;
    if (entry.bytes < 1 || entry.bytes > kArtworkLimit) return;
    if (entry.mediaType != "image/jpeg" && entry.mediaType != "image/svg+xml") return;

    if (auto cached = readFile(storage_ / "Cosmetics" / entry.file); cached && valid(*cached, entry)) {
        ports_.events.emit(event::cosmeticArt(asset, dataUrl(entry.mediaType, *cached)));
        return;
    }
    cosmetic(asset, entry);
}

Task SteamCosmetics::cosmetic(std::string asset, LauncherArtwork entry) {
    InFlight counted(inFlight_);
    try {
        std::string url = ports_.settings.serviceOrigin + "/kavrelgames/cosmetics/full/" + percentEncoded(entry.file);
        auto exchange = serviceRequestAsync(ports_.main, {url, std::nullopt, std::nullopt, std::nullopt}, ports_.settings);
        std::string bytes = co_await exchange;
        // Nothing of a download that fails its check is written; an older good copy stays.
        if (!valid(bytes, entry)) throw DecodingError("the picture does not match its manifest entry");
        fs::path folder = storage_ / "Cosmetics";
        createFolders(folder);
        atomicWrite(folder / entry.file, bytes);
        ports_.events.emit(event::cosmeticArt(asset, dataUrl(entry.mediaType, bytes)));
    } catch (...) {
        ports_.events.emit(event::cosmeticError(asset, kCosmeticFailed));
    }
}

} // namespace kavrel
