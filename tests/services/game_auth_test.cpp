#include "services/game_auth.h"

#include "core/errors.h"
#include "platform/files.h"
#include "core/json.h"
#include "core/text.h"
#include "platform/http.h"
#include "support/https_server.h"
#include "support/test_paths.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace kavrel;
using namespace kavrel::test;
using namespace std::chrono_literals;

namespace {

constexpr const char* kHost = "kavrel.localhost";
constexpr const char* kLaunch = "/kavrelgames/auth/launch";
constexpr const char* kSocial = "S0cial-session_token-0123456789abcdefghijkl";
constexpr const char* kId = "0123456789abcdef0123456789abcdef";
constexpr const char* kToken = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJ0123-_x";

unsigned modeOf(const fs::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return 0;
    return info.st_mode & 07777;
}

Json credentialJson(const std::string& name = "Player", const std::string& id = kId,
                    const std::string& token = kToken) {
    return Json{{"name", name}, {"id", id}, {"accessToken", token}};
}

// The auth service's "launch" endpoint, played by a local server under the service host's name.
class GameAuthTest : public ::testing::Test {
  protected:
    GameAuthTest() {
        settings.caBundle = HttpsServer::caFile().string();
        settings.serviceOrigin = server.origin(kHost);
    }

    GameAuth auth() const { return GameAuth(home.path(), settings); }

    void reply(int status, const std::string& body,
               std::vector<std::pair<std::string, std::string>> headers = {}) {
        Route route;
        route.status = status;
        route.bytes = std::make_shared<const std::string>(body);
        route.contentType = "application/json";
        route.headers = std::move(headers);
        server.route(kHost, kLaunch, route);
    }

    // The code issue refuses with; fails the test when it does not refuse with a GameAuthError.
    std::string refusal(const std::string& nickname = "Player") const {
        try {
            auth().issue(nickname, kSocial);
        } catch (const GameAuthError& error) {
            return error.code;
        } catch (const std::exception& error) {
            return std::string("other error: ") + error.what();
        }
        return "accepted";
    }

    TempDir home;
    HttpsServer server;
    Settings settings;
};

TEST_F(GameAuthTest, IssueSendsTheBearerTokenAndAnEmptyObjectAndReturnsTheCredential) {
    // The name differs from the nickname only in letter case, which is accepted.
    reply(200, credentialJson("pLAYER").dump());

    GameCredential credential = auth().issue("Player", kSocial);

    EXPECT_EQ(credential.name, "pLAYER");
    EXPECT_EQ(credential.id, kId);
    // Compared without printing: a token never appears in output, not even a test's.
    EXPECT_TRUE(credential.accessToken == kToken);
    EXPECT_EQ(credential.modLease, std::nullopt);

    auto received = server.received(kHost, kLaunch);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].method, "POST");
    EXPECT_EQ(received[0].body, "{}");
    EXPECT_EQ(received[0].header("Content-Type"), "application/json");
    EXPECT_TRUE(received[0].header("Authorization") == "Bearer " + std::string(kSocial));
}

TEST_F(GameAuthTest, LeaseIsPassedOnAndUnknownKeysAreIgnored) {
    Json body = credentialJson();
    body["modLease"] = "lease.text";
    body["skin"] = Json{{"url", 1}};
    reply(200, body.dump());

    EXPECT_EQ(auth().issue("player", kSocial).modLease, "lease.text");
}

TEST_F(GameAuthTest, CredentialThatDoesNotFitIsUnavailable) {
    const std::vector<std::pair<const char*, Json>> cases = {
        {"another name", credentialJson("Player2")},
        {"upper-case id", credentialJson("Player", "0123456789ABCDEF0123456789abcdef")},
        {"id with dashes", credentialJson("Player", "01234567-89ab-cdef-0123-456789abcdef")},
        {"id of 31 digits", credentialJson("Player", std::string(kId).substr(1))},
        {"id with a line feed after it", credentialJson("Player", std::string(kId) + "\n")},
        {"token of 42 characters", credentialJson("Player", kId, std::string(kToken).substr(1))},
        {"token of 44 characters", credentialJson("Player", kId, std::string(kToken) + "a")},
        {"token with a plus sign", credentialJson("Player", kId, "+" + std::string(kToken).substr(1))},
        {"token with a slash", credentialJson("Player", kId, "/" + std::string(kToken).substr(1))},
    };
    for (const auto& [name, body] : cases) {
        SCOPED_TRACE(name);
        reply(200, body.dump());
        EXPECT_EQ(refusal(), "unavailable");
    }
}

TEST_F(GameAuthTest, SuccessBodyThatIsNoCredentialIsADecodingError) {
    Json missingId = credentialJson();
    missingId.erase("id");
    Json nullToken = credentialJson();
    nullToken["accessToken"] = nullptr;
    Json numericName = credentialJson();
    numericName["name"] = 7;
    Json numericLease = credentialJson();
    numericLease["modLease"] = 1;
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"missing id", missingId.dump()},
        {"null token", nullToken.dump()},
        {"numeric name", numericName.dump()},
        {"numeric lease", numericLease.dump()},
        {"not JSON", "<html>ok</html>"},
        {"an array", "[]"},
        {"empty", ""},
    };
    for (const auto& [name, body] : cases) {
        SCOPED_TRACE(name);
        reply(200, body);
        try {
            auth().issue("Player", kSocial);
            ADD_FAILURE() << "accepted";
        } catch (const DecodingError& error) {
            // The text names the problem but never quotes the reply.
            EXPECT_EQ(std::string(error.what()).find(kToken), std::string::npos);
        }
    }
}

TEST_F(GameAuthTest, RefusalsCarryTheServiceCodeOnlyFromAnObjectOfTexts) {
    struct Case {
        const char* name;
        int status;
        std::string body;
        std::string code;
    };
    const std::vector<Case> cases = {
        {"session gone", 401, R"({"error":"signin_required"})", "signin_required"},
        {"rate limited with a message", 429, R"({"error":"rate_limited","detail":"wait"})", "rate_limited"},
        {"code kept exactly", 400, R"({"error":"Rate_Limited"})", "Rate_Limited"},
        {"a number among the values", 429, R"({"error":"rate_limited","retry":5})", "unavailable"},
        {"error is no text", 400, R"({"error":5})", "unavailable"},
        {"no error key", 400, R"({"message":"no"})", "unavailable"},
        {"HTML error page", 502, "<html><body>Bad gateway</body></html>", "unavailable"},
        {"empty body", 503, "", "unavailable"},
        {"201 with a valid credential", 201, credentialJson().dump(), "unavailable"},
        {"202 with an error object", 202, R"({"error":"name_taken"})", "name_taken"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        reply(c.status, c.body);
        EXPECT_EQ(refusal(), c.code);
    }
}

TEST_F(GameAuthTest, RedirectIsRefusedAndReadAsARefusal) {
    server.serve(kHost, "/elsewhere", credentialJson().dump());
    Route moved;
    moved.status = 302;
    moved.location = server.url(kHost, "/elsewhere");
    server.route(kHost, kLaunch, moved);
    EXPECT_EQ(refusal(), "unavailable");

    moved.bytes = std::make_shared<const std::string>(R"({"error":"signin_required"})");
    server.route(kHost, kLaunch, moved);
    EXPECT_EQ(refusal(), "signin_required");

    EXPECT_EQ(server.requests(kHost, "/elsewhere"), 0u);
}

TEST_F(GameAuthTest, CookiesAreNeitherKeptNorSentBack) {
    reply(200, credentialJson().dump(), {{"Set-Cookie", "session=abc; Path=/; Secure"}});
    auth().issue("Player", kSocial);
    auth().issue("Player", kSocial);
    GameAuth one = auth();
    one.issue("Player", kSocial);
    one.issue("Player", kSocial);

    auto received = server.received(kHost, kLaunch);
    ASSERT_EQ(received.size(), 4u);
    for (const auto& request : received)
        EXPECT_EQ(request.header("Cookie"), std::nullopt);
}

TEST_F(GameAuthTest, SlowServiceTimesOutAsANetworkError) {
    settings.authTimeoutSeconds = 0.3;
    server.stall(kHost, kLaunch);
    try {
        auth().issue("Player", kSocial);
        FAIL() << "a stalled reply must time out";
    } catch (const NetworkError& error) {
        EXPECT_TRUE(error.timedOut()) << error.what();
    }
}

TEST_F(GameAuthTest, UnreachableServiceIsANetworkError) {
    settings.serviceOrigin = "https://127.0.0.1:1";
    EXPECT_THROW(auth().issue("Player", kSocial), NetworkError);
}

Task issueOnMain(RunLoop& loop, GameAuth auth, std::optional<GameCredential>& credential,
                 std::string& failure, std::thread::id& resumedOn) {
    try {
        auto issued = auth.issue(loop, "Player", kSocial); // a named awaiter: see core/async.h
        credential = co_await issued;
    } catch (const GameAuthError& error) {
        failure = error.code;
    }
    resumedOn = std::this_thread::get_id();
}

TEST_F(GameAuthTest, AwaitableIssueResumesOnTheMainQueueWithResultOrError) {
    RunLoop loop;
    for (bool valid : {true, false}) {
        SCOPED_TRACE(valid ? "credential" : "refusal");
        if (valid)
            reply(200, credentialJson().dump());
        else
            reply(401, R"({"error":"signin_required"})");
        std::optional<GameCredential> credential;
        std::string failure;
        std::thread::id resumedOn;
        issueOnMain(loop, auth(), credential, failure, resumedOn);
        ASSERT_TRUE(loop.runUntil([&] { return resumedOn != std::thread::id(); }, 10s));
        EXPECT_EQ(resumedOn, std::this_thread::get_id());
        EXPECT_EQ(credential.has_value(), valid);
        EXPECT_EQ(failure, valid ? "" : "signin_required");
    }
}

TEST(GameAuthErrorTest, MessageDependsOnTheExactCode) {
    const std::string unavailable = "Служба входа Kavrel Games временно недоступна. Попробуй снова.";
    const std::vector<std::pair<std::string, std::string>> table = {
        {"protected_name",
         "Этот ник уже связан с аккаунтом Minecraft. Выбери другой ник или введи код привязки от "
         "администрации Orvanta."},
        {"name_taken", "Этот ник уже привязан к другому устройству. Введи другой ник."},
        {"rate_limited", "Слишком много попыток входа. Попробуй через несколько минут."},
        {"invalid_link", "Код привязки недействителен."},
        {"providers_unavailable", "Google и Telegram ещё подключаются. Пока можно войти по игровому нику."},
        {"legacy_device_required",
         "Открой Orvanta с устройства, на котором уже закреплён этот ник, и повтори привязку."},
        {"flow_expired", "Запрос больше не действует. Начни вход заново."},
        {"flow_finished", "Запрос больше не действует. Начни вход заново."},
        {"invalid_nickname", "Используй от 3 до 16 латинских букв, цифр или знаков подчёркивания."},
        {"signin_required", "Сессия Kavrel Games истекла. Войди заново."},
        {"unavailable", unavailable},
        {"invalid_request", unavailable},
        {"payment_unavailable", unavailable},
        {"Signin_Required", unavailable},
        {"", unavailable},
    };
    for (const auto& [code, message] : table) {
        SCOPED_TRACE(code);
        GameAuthError error(code);
        EXPECT_EQ(error.code, code);
        EXPECT_EQ(error.errorDescription, message);
        EXPECT_EQ(std::string(error.what()), message);
    }
}

TEST_F(GameAuthTest, StorageIsTheAuthFolderAndIsMadePrivate) {
    fs::path storage = home / "deep/Kavrel Games";
    GameAuth deep(storage, settings);
    EXPECT_EQ(deep.storage(), storage / "Auth");
    EXPECT_FALSE(fs::exists(storage)) << "construction touches nothing";

    deep.privateStorage();
    EXPECT_EQ(modeOf(storage / "Auth"), 0700u);

    // A folder left wider by an older version is tightened.
    ::chmod((storage / "Auth").c_str(), 0755);
    deep.privateStorage();
    EXPECT_EQ(modeOf(storage / "Auth"), 0700u);

    writeFile(home / "file", "not a folder");
    EXPECT_THROW(GameAuth(home / "file", settings).privateStorage(), PlatformError);
}

TEST_F(GameAuthTest, DeviceFileIsNamedByTheLowerCasedNicknameAndReadAsIs) {
    // SHA-256 of "player".
    fs::path expected =
        home / "Auth" / "cdb59355f3ba293977fc0945fb85f11822d412c45c7520c7121bd2234f6c1f48.key";
    for (const char* nickname : {"player", "PLAYER", "PlAyEr"})
        EXPECT_EQ(auth().deviceFile(nickname), expected);

    EXPECT_EQ(auth().existingDevice("Player"), std::nullopt);
    const std::string key = "dGhpcyBpcyBub3QgYSByZWFsIGtleSBhdCBhbGwgISE\n";
    writeFile(expected, key);
    EXPECT_TRUE(auth().existingDevice("PLAYER") == key) << "returned exactly, line feed and all";

    writeFile(expected, "ключ");
    EXPECT_EQ(auth().existingDevice("Player"), std::nullopt);
}

TEST_F(GameAuthTest, ArgumentsFileEscapesEachArgumentOntoOneLine) {
    const std::vector<std::pair<std::string, std::string>> escapes = {
        {"plain", "\"plain\""},
        {"", "\"\""},
        {"with space", "\"with space\""},
        {"C:\\path\\", "\"C:\\\\path\\\\\""},
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {"a\\\"b", "\"a\\\\\\\"b\""},
        {"two\nlines\r\n", "\"two\\nlines\\r\\n\""},
        {"\\n is not a line feed", "\"\\\\n is not a line feed\""},
        {"Игрок №1", "\"Игрок №1\""},
        {"-Dkey=#not a comment", "\"-Dkey=#not a comment\""},
    };
    std::vector<std::string> arguments;
    std::string expected;
    for (const auto& [argument, line] : escapes) {
        arguments.push_back(argument);
        expected += (expected.empty() ? "" : "\n") + line;
    }

    fs::path file = auth().argumentsFile(arguments);

    EXPECT_EQ(file.parent_path(), home / "Auth");
    EXPECT_TRUE(wholeMatch("^launch-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\.args$",
                           file.filename().string()))
        << file.filename();
    EXPECT_EQ(readFile(file), expected);
    EXPECT_EQ(modeOf(file), 0600u);
    EXPECT_EQ(modeOf(home / "Auth"), 0700u);
    // Nothing but the file itself is left in the folder (no temporary name).
    EXPECT_EQ(std::distance(fs::directory_iterator(home / "Auth"), fs::directory_iterator()), 1);
}

TEST_F(GameAuthTest, EachLaunchGetsItsOwnArgumentsFile) {
    // A permissive umask must not widen the file or the folder.
    mode_t previous = ::umask(0);
    fs::path empty = auth().argumentsFile({});
    fs::path one = auth().argumentsFile({"-version"});
    ::umask(previous);
    EXPECT_NE(empty, one);
    EXPECT_EQ(readFile(empty), "");
    EXPECT_EQ(readFile(one), "\"-version\"");
    EXPECT_EQ(modeOf(one), 0600u);
    EXPECT_EQ(modeOf(home / "Auth"), 0700u);
}

} // namespace
