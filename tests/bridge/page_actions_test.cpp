#include "bridge/page_actions.h"

#include <gtest/gtest.h>

using namespace kavrel;

namespace {

const MessageOrigin trusted{true, true, true};

std::optional<PageAction> parse(const std::string& json, MessageOrigin origin = trusted) {
    return parsePageAction(Json::parse(json), origin);
}

// Which row a message lands in, or "dropped".
std::string row(const std::string& json, MessageOrigin origin = trusted) {
    auto action = parse(json, origin);
    if (!action) return "dropped";
    return std::visit(
        [](const auto& a) -> std::string {
            using T = std::decay_t<decltype(a)>;
            if constexpr (std::is_same_v<T, action::Play>)
                return "play " + std::to_string(static_cast<int>(a.pack)) + " " + a.nick + " " +
                       a.resolution.value_or("-");
            else if constexpr (std::is_same_v<T, action::TopupOpen>)
                return "topup " + std::to_string(a.amount) + " " + a.method;
            else if constexpr (std::is_same_v<T, action::Modrinth>)
                return "modrinth " + a.project;
            else if constexpr (std::is_same_v<T, action::GameAsset>)
                return a.action + " " + std::to_string(static_cast<int>(a.pack));
            else if constexpr (std::is_same_v<T, action::UpdateControl>)
                return std::string("update-control ") + (a.visible ? "on" : "off");
            else if constexpr (std::is_same_v<T, action::Social>)
                return "social " + a.action;
            else if constexpr (std::is_same_v<T, action::Personal>)
                return "personal " + a.action;
            else if constexpr (std::is_same_v<T, action::Steam>)
                return "steam " + a.action;
            else if constexpr (std::is_same_v<T, action::CosmeticAsset>)
                return "cosmetic " + a.asset;
            else if constexpr (std::is_same_v<T, action::CopyText>)
                return "copy " + std::to_string(a.text.size());
            else if constexpr (std::is_same_v<T, action::PackExport>)
                return "export";
            else
                return "other";
        },
        *action);
}

std::string quoted(const std::string& s) { return Json(s).dump(); }

} // namespace

struct RowCase {
    const char* message;
    const char* expected;
};

class PageActionRows : public testing::TestWithParam<RowCase> {};

TEST_P(PageActionRows, ValidatesEachRow) { EXPECT_EQ(row(GetParam().message), GetParam().expected) << GetParam().message; }

INSTANTIATE_TEST_SUITE_P(
    Vocabulary, PageActionRows,
    testing::Values(
        // play: pack by id, nickname rule, optional resolution, other keys unread
        RowCase{R"({"action":"play","id":"belqar","nick":"Player_01"})", "play 0 Player_01 -"},
        RowCase{R"({"action":"play","id":"pelk-m","nick":"abc","resolution":"1920x1080"})", "play 1 abc 1920x1080"},
        RowCase{R"({"action":"play","id":"dravik","nick":"abcdefghijklmnop","resolution":5,"destination":"moscow"})",
                "play 2 abcdefghijklmnop -"},
        RowCase{R"({"action":"play","id":"belqar","nick":"ab"})", "dropped"},
        RowCase{R"({"action":"play","id":"belqar","nick":"abcdefghijklmnopq"})", "dropped"},
        RowCase{R"({"action":"play","id":"belqar","nick":"Игрок"})", "dropped"},
        RowCase{R"({"action":"play","id":"belqar","nick":"bad nick"})", "dropped"},
        RowCase{R"({"action":"play","id":"belqar\n","nick":"Player"})", "dropped"},
        RowCase{R"({"action":"play","id":"personal","nick":"Player"})", "dropped"},
        RowCase{R"({"action":"play","id":"Belqar","nick":"Player"})", "dropped"},
        RowCase{R"({"action":"play","nick":"Player"})", "dropped"},
        RowCase{R"({"action":"play","id":1,"nick":"Player"})", "dropped"},
        RowCase{R"({"action":"play","id":"belqar","nick":["Player"]})", "dropped"},
        // topup-open: integer amount 1…100000, listed method
        RowCase{R"({"action":"topup-open","amount":100000,"method":"card"})", "topup 100000 card"},
        RowCase{R"({"action":"topup-open","amount":1,"method":"sbp"})", "topup 1 sbp"},
        RowCase{R"({"action":"topup-open","amount":500.0,"method":"mir"})", "topup 500 mir"},
        RowCase{R"({"action":"topup-open","amount":0,"method":"card"})", "dropped"},
        RowCase{R"({"action":"topup-open","amount":100001,"method":"card"})", "dropped"},
        RowCase{R"({"action":"topup-open","amount":10.5,"method":"card"})", "dropped"},
        RowCase{R"({"action":"topup-open","amount":"100","method":"card"})", "dropped"},
        RowCase{R"({"action":"topup-open","amount":true,"method":"card"})", "dropped"},
        RowCase{R"({"action":"topup-open","amount":100,"method":"paypal"})", "dropped"},
        RowCase{R"({"action":"topup-open","amount":100,"method":"CARD"})", "dropped"},
        RowCase{R"({"action":"topup-open","amount":100})", "dropped"},
        // modrinth: empty or 5–14 alphanumerics
        RowCase{R"({"action":"modrinth","project":""})", "modrinth "},
        RowCase{R"({"action":"modrinth","project":"AANobbMI"})", "modrinth AANobbMI"},
        RowCase{R"({"action":"modrinth","project":"abcd"})", "dropped"},
        RowCase{R"({"action":"modrinth","project":"abcdefghijklmno"})", "dropped"},
        RowCase{R"({"action":"modrinth","project":"../../x"})", "dropped"},
        RowCase{R"({"action":"modrinth"})", "dropped"},
        // game assets: pack by id, the main pack otherwise
        RowCase{R"({"action":"game-log"})", "game-log 0"},
        RowCase{R"({"action":"game-mods","id":"dravik"})", "game-mods 2"},
        RowCase{R"({"action":"game-shaders","id":"pelk-m"})", "game-shaders 1"},
        RowCase{R"({"action":"game-folder","id":"unknown"})", "game-folder 0"},
        RowCase{R"({"action":"game-folder","id":7})", "game-folder 0"},
        // update-control: a missing or non-boolean flag is false
        RowCase{R"({"action":"update-control","visible":true})", "update-control on"},
        RowCase{R"({"action":"update-control","visible":1})", "update-control off"},
        RowCase{R"({"action":"update-control"})", "update-control off"},
        // delegated rows and the plain ones
        RowCase{R"({"action":"social-poll","x":1})", "social social-poll"},
        RowCase{R"({"action":"personal-play"})", "personal personal-play"},
        RowCase{R"({"action":"wallet-get"})", "steam wallet-get"},
        RowCase{R"({"action":"cosmetic-asset","asset":"cape.png"})", "cosmetic cape.png"},
        RowCase{R"({"action":"cosmetic-asset"})", "dropped"},
        RowCase{R"({"action":"ready"})", "other"},
        RowCase{R"({"action":"desk","rid":1})", "other"},
        // unknown actions and malformed bodies
        RowCase{R"({"action":"READY"})", "dropped"},
        RowCase{R"({"action":"ready "})", "dropped"},
        RowCase{R"({"action":"eval"})", "dropped"},
        RowCase{R"({"action":7})", "dropped"},
        RowCase{R"({"nope":"ready"})", "dropped"},
        RowCase{R"(["ready"])", "dropped"},
        RowCase{R"("ready")", "dropped"},
        RowCase{R"(null)", "dropped"}));

TEST(PageActions, OnlyTheMainFrameIsHeard) {
    EXPECT_EQ(row(R"({"action":"play","id":"belqar","nick":"Player_01"})", {false, true, true}), "dropped");
    EXPECT_EQ(row(R"({"action":"ready"})", {false, true, true}), "dropped");
}

TEST(PageActions, TheOwnPageCheckGuardsExportAndModrinth) {
    MessageOrigin foreign{true, false, true};
    EXPECT_EQ(row(R"({"action":"modrinth","project":""})", foreign), "dropped");
    EXPECT_EQ(row(R"({"action":"pack-export","json":"{\"format\":\"KV-Play-2\"}"})", foreign), "dropped");
    EXPECT_EQ(row(R"({"action":"ready"})", foreign), "other");
}

TEST(PageActions, UpdateControlNeedsTheLauncherWindow) {
    EXPECT_EQ(row(R"({"action":"update-control","visible":true})", {true, true, false}), "dropped");
}

TEST(PageActions, PackExportChecksFormatAndSize) {
    auto exportOf = [](const std::string& json) { return row(R"({"action":"pack-export","json":)" + quoted(json) + "}"); };
    EXPECT_EQ(exportOf(R"({"format":"KV-Play-2","mods":[]})"), "export");
    EXPECT_EQ(exportOf(R"({"format":"KV-Play-1"})"), "dropped");
    EXPECT_EQ(exportOf(R"({"format":2})"), "dropped");
    EXPECT_EQ(exportOf(R"([{"format":"KV-Play-2"}])"), "dropped");
    EXPECT_EQ(exportOf(R"({"format":"KV-Play-2")"), "dropped");
    EXPECT_EQ(row(R"({"action":"pack-export","json":{"format":"KV-Play-2"}})"), "dropped");

    // Exactly at the limit in UTF-8 bytes passes; one byte more does not. Padding is Cyrillic, two bytes
    // per character, so a count in characters would wrongly accept the larger one.
    std::string head = R"({"format":"KV-Play-2","pad":")", tail = "\"}";
    auto sized = [&](size_t bytes) {
        std::string pad;
        while (head.size() + pad.size() + tail.size() + 2 <= bytes) pad += "ж";
        while (head.size() + pad.size() + tail.size() < bytes) pad += "x";
        return head + pad + tail;
    };
    ASSERT_EQ(sized(kPackExportLimit).size(), kPackExportLimit);
    EXPECT_EQ(exportOf(sized(kPackExportLimit)), "export");
    EXPECT_EQ(exportOf(sized(kPackExportLimit + 1)), "dropped");
}

TEST(PageActions, CopyTextCountsUserPerceivedCharacters) {
    auto copyOf = [](const std::string& text) { return row(R"({"action":"copy-text","text":)" + quoted(text) + "}"); };
    std::string accent = "e\xCC\x81"; // one character, three bytes
    std::string atLimit;
    for (size_t i = 0; i < kCopyTextLimit; ++i) atLimit += accent;
    EXPECT_EQ(copyOf(atLimit), "copy " + std::to_string(atLimit.size()));
    EXPECT_EQ(copyOf(atLimit + "a"), "dropped");
    EXPECT_EQ(copyOf(std::string(kCopyTextLimit, 'a')), "copy 39999");
    EXPECT_EQ(copyOf(std::string(kCopyTextLimit + 1, 'a')), "dropped");
    EXPECT_EQ(copyOf(""), "copy 0");
    EXPECT_EQ(row(R"({"action":"copy-text","text":5})"), "dropped");
}
