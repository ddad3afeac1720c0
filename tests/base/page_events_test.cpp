#include "base/page_events.h"

#include <gtest/gtest.h>

#include <set>

using namespace kavrel;

namespace {

std::set<std::string> keysOf(const Json& event) {
    std::set<std::string> keys;
    for (const auto& [key, value] : event.items()) keys.insert(key);
    return keys;
}

} // namespace

// A service's reply is passed on with its own keys, but it can never pose as another event or answer
// another request; without a reply the page gets exactly the error form.
TEST(PageEvents, AccountAnswersKeepTheEnvelopeOverTheReply) {
    const std::pair<const char*, Json (*)(std::int64_t, std::optional<Json>)> builders[] = {
        {"steam-list", event::steamList}, {"wallet", event::wallet}, {"steam-banner", event::steamBanner}};
    for (const auto& [kind, build] : builders) {
        Json reply{{"kind", "state"}, {"request", 99}, {"balance", 150}};
        Json answer = build(7, reply);
        EXPECT_EQ(answer, (Json{{"kind", kind}, {"request", 7}, {"balance", 150}})) << kind;
        EXPECT_EQ(build(7, std::nullopt), (Json{{"kind", kind}, {"request", 7}, {"error", true}})) << kind;
    }
    Json flow = event::socialFlow({{"id", "f1"}, {"kind", "social-account"}, {"qr", ""}}, "login", 3);
    EXPECT_EQ(flow, (Json{{"kind", "social-flow"}, {"id", "f1"}, {"qr", ""}, {"mode", "login"}, {"attempt", 3}}));
}

// Optional keys appear only when given: the page tells an acknowledged upload from a failed one, and a
// profile without notes from one whose notes were emptied, by the key alone.
TEST(PageEvents, OptionalKeysAppearOnlyWhenGiven) {
    using Keys = std::set<std::string>;
    const std::pair<Json, Keys> cases[] = {
        {event::personalAck("t"), Keys{"kind", "token"}},
        {event::personalAck("t", "Не удалось"), Keys{"kind", "token", "message"}},
        {event::personalError("Нет Java"), Keys{"kind", "message"}},
        {event::personalError("Занято", "t"), Keys{"kind", "message", "token"}},
        {event::socialAccount("Player_01"), Keys{"kind", "nickname"}},
        {event::socialAccount("Player_01", std::vector<std::string>{"google"}), Keys{"kind", "nickname", "providers"}},
        {event::portalProfile("n", "s", "b", {}, std::nullopt, std::nullopt, std::nullopt),
         Keys{"kind", "nickname", "skin", "bio", "achievements"}},
        {event::portalProfile("n", "s", "b", {}, Json::object(), "a.png", Json::array()),
         Keys{"kind", "nickname", "skin", "bio", "achievements", "steamLook", "avatar", "notes"}},
        {event::personalProgress("Проверяем Java 17…", 0.03), Keys{"kind", "personal", "message", "fraction"}},
    };
    for (const auto& [event, keys] : cases) EXPECT_EQ(keysOf(event), keys) << event.dump();
}
