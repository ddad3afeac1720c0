#include "bridge/page_actions.h"

#include "core/text.h"

#include <array>
#include <functional>
#include <unordered_map>

namespace kavrel {

namespace {

using Parser = std::function<std::optional<PageAction>(const std::string& name, const Json& body,
                                                       const MessageOrigin& origin)>;

std::optional<PageAction> packExport(const Json& body, const MessageOrigin& origin) {
    if (!origin.ownPage) return std::nullopt;
    auto json = stringAt(body, "json");
    if (!json || json->size() > kPackExportLimit) return std::nullopt;
    auto parsed = parseJson(*json);
    if (!parsed || !parsed->is_object() || stringAt(*parsed, "format") != "KV-Play-2") return std::nullopt;
    return action::PackExport{*json};
}

std::optional<PageAction> modrinth(const Json& body, const MessageOrigin& origin) {
    if (!origin.ownPage) return std::nullopt;
    auto project = stringAt(body, "project");
    if (!project) return std::nullopt;
    if (!project->empty() && !wholeMatch("^[a-zA-Z0-9]{5,14}$", *project)) return std::nullopt;
    return action::Modrinth{*project};
}

std::optional<PackIndex> packById(const std::string& id) {
    static const std::array<std::pair<const char*, PackIndex>, 3> packs{
        {{"belqar", PackIndex::builtin}, {"pelk-m", PackIndex::pelkm}, {"dravik", PackIndex::dravik}}};
    for (const auto& [packId, index] : packs)
        if (id == packId) return index;
    return std::nullopt;
}

std::optional<PageAction> play(const Json& body) {
    auto id = stringAt(body, "id");
    auto nick = stringAt(body, "nick");
    if (!id || !nick) return std::nullopt;
    auto pack = packById(*id);
    if (!pack || !wholeMatch("^[A-Za-z0-9_]{3,16}$", *nick)) return std::nullopt;
    return action::Play{*pack, *nick, stringAt(body, "resolution")};
}

std::optional<PageAction> topupOpen(const Json& body) {
    auto amount = integerAt(body, "amount");
    auto method = stringAt(body, "method");
    if (!amount || *amount < 1 || *amount > 100'000 || !method) return std::nullopt;
    static const std::array<const char*, 4> methods{"sbp", "mir", "card", "crypto"};
    for (const char* known : methods)
        if (*method == known) return action::TopupOpen{*amount, *method};
    return std::nullopt;
}

std::optional<PageAction> copyText(const Json& body) {
    auto text = stringAt(body, "text");
    if (!text || graphemeCount(*text) > kCopyTextLimit) return std::nullopt;
    return action::CopyText{*text};
}

std::optional<PageAction> gameAsset(const std::string& name, const Json& body) {
    auto id = stringAt(body, "id");
    PackIndex pack = PackIndex::builtin;
    if (id && *id == "pelk-m") pack = PackIndex::pelkm;
    if (id && *id == "dravik") pack = PackIndex::dravik;
    return action::GameAsset{name, pack};
}

template <typename T>
Parser plain() {
    return [](const std::string&, const Json&, const MessageOrigin&) -> std::optional<PageAction> { return T{}; };
}

template <typename T>
Parser whole() {
    return [](const std::string&, const Json& body, const MessageOrigin&) -> std::optional<PageAction> {
        return T{body};
    };
}

template <typename T>
Parser named() {
    return [](const std::string& name, const Json& body, const MessageOrigin&) -> std::optional<PageAction> {
        return T{name, body};
    };
}

const std::unordered_map<std::string, Parser>& table() {
    static const std::unordered_map<std::string, Parser> rows = [] {
        std::unordered_map<std::string, Parser> t;
        t["ready"] = plain<action::Ready>();
        t["pack-export"] = [](auto&, auto& body, auto& origin) { return packExport(body, origin); };
        t["modrinth"] = [](auto&, auto& body, auto& origin) { return modrinth(body, origin); };
        t["minimize"] = plain<action::Minimize>();
        t["zoom"] = plain<action::Zoom>();
        t["close"] = plain<action::Close>();
        t["desk"] = whole<action::Desk>();
        for (const char* name : {"personal-jar", "personal-play", "personal-log"}) t[name] = named<action::Personal>();
        t["play"] = [](auto&, auto& body, auto&) { return play(body); };
        t["update-control"] = [](auto&, auto& body, auto& origin) -> std::optional<PageAction> {
            if (!origin.launcherWindow) return std::nullopt;
            return action::UpdateControl{booleanAt(body, "visible").value_or(false)};
        };
        t["update-location"] = plain<action::UpdateLocation>();
        t["update-enable"] = plain<action::UpdateEnable>();
        t["update-check"] = plain<action::UpdateCheck>();
        t["topup-config"] = plain<action::TopupConfig>();
        t["topup-open"] = [](auto&, auto& body, auto&) { return topupOpen(body); };
        t["community"] = whole<action::Community>();
        t["portal-profile"] = whole<action::PortalProfile>();
        t["art-credits"] = plain<action::ArtCredits>();
        t["sound"] = plain<action::Sound>();
        t["profile"] = whole<action::Profile>();
        for (const char* name : {"social-ready", "social-start", "social-open", "social-email", "social-poll",
                                 "social-finish", "social-cancel", "social-logout"})
            t[name] = named<action::Social>();
        t["cosmetic-asset"] = [](auto&, auto& body, auto&) -> std::optional<PageAction> {
            auto asset = stringAt(body, "asset");
            if (!asset) return std::nullopt;
            return action::CosmeticAsset{*asset};
        };
        for (const char* name : {"steam-list", "steam-banner-get", "steam-banner-set", "wallet-get"})
            t[name] = named<action::Steam>();
        for (const char* name : {"game-folder", "game-mods", "game-shaders", "game-log"})
            t[name] = [](auto& n, auto& body, auto&) { return gameAsset(n, body); };
        t["copy-text"] = [](auto&, auto& body, auto&) { return copyText(body); };
        return t;
    }();
    return rows;
}

} // namespace

std::optional<PageAction> parsePageAction(const Json& body, const MessageOrigin& origin) {
    if (!origin.mainFrame || !body.is_object()) return std::nullopt;
    auto name = stringAt(body, "action");
    if (!name) return std::nullopt;
    auto row = table().find(*name);
    if (row == table().end()) return std::nullopt;
    return row->second(*name, body, origin);
}

} // namespace kavrel
