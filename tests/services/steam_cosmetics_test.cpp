#include "core/crypto.h"
#include "services/online_fixture.h"
#include "services/steam_cosmetics.h"

#include <algorithm>
#include <cctype>

using namespace kavrel;
using test::kTokenA;
using test::kTokenB;

namespace {

std::string toUpperCopy(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

struct SteamTest : test::OnlineFixture {
    test::TempDir resources;
    SteamCosmetics steam{ports(), storage(), resources.path()};

    void act(const std::string& action, Json message = Json::object()) {
        message["action"] = action;
        steam.steamAction(action, message);
    }
};

} // namespace

TEST_F(SteamTest, BackgroundQueriesCarryOnlyQualifyingTextStrictlyEncoded) {
    answer("api/steam/backgrounds", 200, R"({"items":[]})");
    struct Case {
        Json message;
        std::string target;
    };
    const std::string base = "/kavrelgames/auth/api/steam/backgrounds";
    const Case cases[] = {
        {{{"appid", "730"}, {"q", ""}, {"cursor", std::string(400, 'c')}}, base + "?appid=730"},
        {{{"kind", "animated"}, {"cursor", "10"}, {"q", "a b&c=d/é+"}, {"appid", 730}},
         base + "?q=a%20b%26c%3Dd%2F%C3%A9%2B&cursor=10&kind=animated"},
        {{{"q", std::string(360, 'q')}}, base + "?q=" + std::string(360, 'q')},
        {{{"q", std::string(359, 'q') + "é"}}, base},
        {Json::object(), base},
    };
    for (const auto& c : cases) {
        server.resetCounts();
        act("steam-list", c.message);
        settle(steam);
        auto requests = sent("api/steam/backgrounds");
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].target, c.target) << c.message;
        EXPECT_EQ(requests[0].method, "GET");
        EXPECT_EQ(requests[0].header("Authorization"), std::nullopt);
    }
}

TEST_F(SteamTest, RepliesAreMergedWithTheirKindAndRequestNumber) {
    signIn(kTokenA);
    answer("api/account/wallet", 200, R"({"balance":120,"kind":"other","request":"x"})");
    answer("api/account/banner", 200, R"({"steam":"76561198000000000"})");
    act("wallet-get", {{"request", 41}});
    settle(steam);
    act("steam-banner-get", {{"request", "not a number"}});
    settle(steam);
    EXPECT_EQ(events(), (std::vector<Json>{Json::parse(R"({"kind":"wallet","request":41,"balance":120})"),
                                           Json::parse(R"({"kind":"steam-banner","request":0,"steam":"76561198000000000"})")}));
    EXPECT_EQ(sent("api/account/wallet")[0].header("Authorization"), std::string("Bearer ") + kTokenA);

    // The banner value: at most 120 bytes, may be empty.
    server.resetCounts();
    act("steam-banner-set", {{"request", 2}, {"steam", std::string(121, 's')}});
    act("steam-banner-set", {{"request", 3}});
    act("steam-banner-set", {{"request", 4}, {"steam", ""}});
    settle(steam);
    auto posts = sent("api/account/banner");
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].method, "POST");
    EXPECT_EQ(Json::parse(posts[0].body), Json::parse(R"({"steam":""})"));
    EXPECT_EQ(events().back()["request"], 4);

    // Failures carry only kind, request and error; arrays are dropped.
    events().clear();
    answer("api/account/banner", 403, R"({"error":"banner_locked"})");
    answer("api/account/wallet", 200, "not json");
    answer("api/steam/backgrounds", 200, "[1,2]");
    act("steam-banner-get", {{"request", 5}});
    act("wallet-get", {{"request", 6}});
    act("steam-list", {{"request", 7}});
    settle(steam);
    std::vector<Json> sorted = events();
    std::sort(sorted.begin(), sorted.end(), [](const Json& a, const Json& b) { return a["request"] < b["request"]; });
    EXPECT_EQ(sorted, (std::vector<Json>{Json::parse(R"({"kind":"steam-banner","request":5,"error":true})"),
                                         Json::parse(R"({"kind":"wallet","request":6,"error":true})")}));
}

TEST_F(SteamTest, AccountRepliesForAnotherPlayerOrNoneAreDropped) {
    answer("api/account/wallet", 200, R"({"balance":120})");
    act("wallet-get", {{"request", 1}});
    act("steam-banner-get", {{"request", 1}});
    settle(steam);
    EXPECT_EQ(server.totalRequests(), 0u) << "signed out: nothing asked";

    for (std::optional<std::string> next : {std::optional<std::string>(kTokenB), std::optional<std::string>()}) {
        signIn(kTokenA);
        act("wallet-get", {{"request", 2}});
        if (next)
            signIn(*next);
        else
            fs::remove(storage() / "Auth/social.session");
        settle(steam);
        EXPECT_EQ(sent("api/account/wallet").size(), 1u);
        EXPECT_TRUE(events().empty()) << (next ? "another player" : "signed out");
        server.resetCounts();
    }
}

namespace {

struct CosmeticTest : SteamTest {
    const std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\"><rect width=\"4\" height=\"4\"/></svg>";
    fs::path cache() { return storage() / "Cosmetics/frame.svg"; }
    void manifest(const Json& document) { test::writeFile(resources / "Runtime/cosmetics.json", document.dump()); }
    Json entry(const std::string& file, const std::string& bytes, const std::string& type = "image/svg+xml") {
        return {{"file", file}, {"bytes", bytes.size()}, {"sha256", sha256Hex(bytes)}, {"mediaType", type}};
    }
    void store(const std::string& path, const std::string& bytes) {
        server.serve(service, "/kavrelgames/cosmetics/full/" + path, bytes);
    }
    size_t downloads(const std::string& path) { return server.requests(service, "/kavrelgames/cosmetics/full/" + path); }
    std::vector<Json> load(const std::string& asset) {
        events().clear();
        steam.loadCosmetic(asset);
        settle(steam);
        return events();
    }
    Json art(const std::string& asset, const std::string& type, const std::string& bytes) {
        return {{"kind", "cosmetic-art"}, {"asset", asset}, {"data", "data:" + type + ";base64," + base64Encode(bytes)}};
    }
    Json error(const std::string& asset) {
        return {{"kind", "cosmetic-error"}, {"asset", asset}, {"message", "Не удалось загрузить оформление. Попробуй снова."}};
    }
};

} // namespace

TEST_F(CosmeticTest, PicturesComeFromAVerifiedCacheOrAVerifiedDownload) {
    manifest({{"frame", entry("frame.svg", svg)}});
    store("frame.svg", svg);

    EXPECT_EQ(load("frame"), std::vector<Json>{art("frame", "image/svg+xml", svg)});
    EXPECT_EQ(readFile(cache()), svg);
    EXPECT_EQ(downloads("frame.svg"), 1u);

    EXPECT_EQ(load("frame"), std::vector<Json>{art("frame", "image/svg+xml", svg)});
    EXPECT_EQ(downloads("frame.svg"), 1u) << "an intact cache needs no download";

    std::string damaged = svg;
    damaged[10] ^= 1;
    test::writeFile(cache(), damaged);
    EXPECT_EQ(load("frame"), std::vector<Json>{art("frame", "image/svg+xml", svg)});
    EXPECT_EQ(readFile(cache()), svg) << "one byte changed: fetched again and overwritten";
    EXPECT_EQ(downloads("frame.svg"), 2u);

    // Right size, wrong digest: an error, and the old cache file stays as it was.
    test::writeFile(cache(), damaged);
    store("frame.svg", damaged);
    EXPECT_EQ(load("frame"), std::vector<Json>{error("frame")});
    EXPECT_EQ(readFile(cache()), damaged);

    // A failed download.
    server.fail(service, "/kavrelgames/cosmetics/full/frame.svg", 404);
    removeQuietly(storage() / "Cosmetics");
    EXPECT_EQ(load("frame"), std::vector<Json>{error("frame")});
    EXPECT_FALSE(fs::exists(storage() / "Cosmetics")) << "nothing of a failed download is written";
}

TEST_F(CosmeticTest, EntriesAndIdentifiersOutsideTheRulesAreIgnoredOrFail) {
    std::string jpeg(150'000, '\0');
    for (size_t i = 0; i < jpeg.size(); ++i) jpeg[i] = static_cast<char>(i * 7 % 251);
    Json upper = entry("upper.svg", svg);
    upper["sha256"] = toUpperCopy(upper["sha256"].get<std::string>());
    manifest({{"photo", entry("photo.jpg", jpeg, "image/jpeg")},
              {"upper", upper},
              {"png", entry("p.png", svg, "image/png")},
              {"empty", entry("e.svg", "")},
              {"a-32-characters-long-identifier0", entry("frame.svg", svg)},
              {"a-33-characters-long-identifier00", entry("frame.svg", svg)},
              {"Frame", entry("frame.svg", svg)}});
    store("photo.jpg", jpeg);
    store("upper.svg", svg);
    store("p.png", svg);
    store("frame.svg", svg);

    // A large picture: one line of standard Base64 that decodes to the bytes.
    auto photo = load("photo");
    ASSERT_EQ(photo.size(), 1u);
    std::string data = photo[0]["data"];
    EXPECT_EQ(data.find('\n'), std::string::npos);
    std::string decoded;
    ASSERT_TRUE(base64Decode(data.substr(std::string("data:image/jpeg;base64,").size()), decoded));
    EXPECT_EQ(decoded, jpeg);

    // An upper-case digest never validates, not even with the right bytes in the cache.
    EXPECT_EQ(load("upper"), std::vector<Json>{error("upper")});
    test::writeFile(storage() / "Cosmetics/upper.svg", svg);
    EXPECT_EQ(load("upper"), std::vector<Json>{error("upper")});

    server.resetCounts();
    for (const char* ignored : {"png", "empty", "unknown", "Frame", "a-33-characters-long-identifier00", ""})
        EXPECT_TRUE(load(ignored).empty()) << ignored;
    EXPECT_EQ(server.totalRequests(), 0u);
    EXPECT_EQ(load("a-32-characters-long-identifier0").size(), 1u);
}

TEST_F(CosmeticTest, AManifestThatIsBrokenOrNamesAPathFails) {
    test::TempDir outside;
    const std::string escape = "../../" + outside.path().filename().string() + "/x.svg";
    const std::string broken[] = {
        "not json",
        "[]",
        Json{{"frame", {{"file", "frame.svg"}, {"bytes", "12"}, {"sha256", "x"}, {"mediaType", "image/svg+xml"}}}}.dump(),
        Json{{"frame", entry("frame.svg", svg)}, {"other", entry(escape, svg)}}.dump(),
        Json{{"frame", entry("sub/frame.svg", svg)}}.dump(),
    };
    store("frame.svg", svg);
    for (const auto& document : broken) {
        test::writeFile(resources / "Runtime/cosmetics.json", document);
        EXPECT_EQ(load("frame"), std::vector<Json>{error("frame")}) << document;
    }
    fs::remove(resources / "Runtime/cosmetics.json");
    EXPECT_EQ(load("frame"), std::vector<Json>{error("frame")});
    EXPECT_EQ(server.totalRequests(), 0u);
    EXPECT_FALSE(fs::exists(storage() / "Cosmetics"));
}
