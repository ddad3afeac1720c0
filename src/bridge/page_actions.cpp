#include "bridge/page_actions.h"

#include "core/text.h"

#include <array>
#include <functional>
#include <unordered_map>
#include <vector>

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

struct Row {
    const char* name;
    Parser parse;
};

// The page's whole vocabulary, in the order of the protocol's table. pageActionNames() is read from
// here, so the page's list of names is checked against the very rows the parser uses.
const std::vector<Row>& rows() {
    static const std::vector<Row> all = [] {
        std::vector<Row> r;
        auto add = [&r](const char* name, Parser parse) { r.push_back({name, std::move(parse)}); };
        add("ready", plain<action::Ready>());
        add("pack-export", [](auto&, auto& body, auto& origin) { return packExport(body, origin); });
        add("modrinth", [](auto&, auto& body, auto& origin) { return modrinth(body, origin); });
        add("minimize", plain<action::Minimize>());
        add("zoom", plain<action::Zoom>());
        add("close", plain<action::Close>());
        add("desk", whole<action::Desk>());
        for (const char* name : {"personal-jar", "personal-play", "personal-log"}) add(name, named<action::Personal>());
        add("play", [](auto&, auto& body, auto&) { return play(body); });
        add("update-control", [](auto&, auto& body, auto& origin) -> std::optional<PageAction> {
            if (!origin.launcherWindow) return std::nullopt;
            return action::UpdateControl{booleanAt(body, "visible").value_or(false)};
        });
        add("update-location", plain<action::UpdateLocation>());
        add("update-enable", plain<action::UpdateEnable>());
        add("update-check", plain<action::UpdateCheck>());
        add("topup-config", plain<action::TopupConfig>());
        add("topup-open", [](auto&, auto& body, auto&) { return topupOpen(body); });
        add("community", whole<action::Community>());
        add("portal-profile", whole<action::PortalProfile>());
        add("art-credits", plain<action::ArtCredits>());
        add("sound", plain<action::Sound>());
        add("profile", whole<action::Profile>());
        for (const char* name : {"social-ready", "social-start", "social-open", "social-email", "social-poll",
                                 "social-finish", "social-cancel", "social-logout"})
            add(name, named<action::Social>());
        add("cosmetic-asset", [](auto&, auto& body, auto&) -> std::optional<PageAction> {
            auto asset = stringAt(body, "asset");
            if (!asset) return std::nullopt;
            return action::CosmeticAsset{*asset};
        });
        for (const char* name : {"steam-list", "steam-banner-get", "steam-banner-set", "wallet-get"})
            add(name, named<action::Steam>());
        for (const char* name : {"game-folder", "game-mods", "game-shaders", "game-log"})
            add(name, [](auto& n, auto& body, auto&) { return gameAsset(n, body); });
        add("copy-text", [](auto&, auto& body, auto&) { return copyText(body); });
        return r;
    }();
    return all;
}

const std::unordered_map<std::string, const Parser*>& table() {
    static const std::unordered_map<std::string, const Parser*> byName = [] {
        std::unordered_map<std::string, const Parser*> t;
        for (const Row& row : rows()) t.emplace(row.name, &row.parse);
        return t;
    }();
    return byName;
}

} // namespace

std::optional<PageAction> parsePageAction(const Json& body, const MessageOrigin& origin) {
    if (!origin.mainFrame || !body.is_object()) return std::nullopt;
    auto name = stringAt(body, "action");
    if (!name) return std::nullopt;
    auto row = table().find(*name);
    if (row == table().end()) return std::nullopt;
    return (*row->second)(*name, body, origin);
}

std::vector<std::string> pageActionNames() {
    std::vector<std::string> names;
    for (const Row& row : rows()) names.emplace_back(row.name);
    return names;
}

} // namespace kavrel
