// Personal instances from the page's actions to the game's end, through the stdio host and the real
// engine, against a sandbox of each test's own: mods uploaded in chunks, a Fabric and a vanilla
// instance started cold and warm (the engine resuming a download that broke off), a missing mod, the
// player's Prism folder reused. What was fetched is read from the sandbox's request counters.
#include "e2e/sandbox_world.h"

#include "core/crypto.h"
#include "support/test_paths.h"

#include <gtest/gtest.h>

namespace kavrel::e2e {
namespace {

constexpr size_t kChunkBytes = 600; // small, so every mod arrives in several chunks

struct Mod {
    std::string file;
    std::string bytes;
    std::string sha256() const { return sha256Hex(bytes); }
    Json entry() const { return {{"sha256", sha256()}, {"file", file}}; }
};

const std::vector<Mod> kMods = {{"alpha.jar", std::string(1500, 'a') + "PK alpha"},
                                {"beta.jar", std::string(900, 'b') + "PK beta"}};

fs::path personalIn(const fs::path& home) { return storageIn(home) / "Personal"; }

std::string describe(const Requests& requests) {
    std::string out;
    for (const auto& [key, count] : requests) out += "\n    " + key + " ×" + std::to_string(count);
    return out.empty() ? " (none)" : out;
}

// Requests to one host.
std::int64_t requestsTo(const Requests& requests, const std::string& host) {
    std::int64_t count = 0;
    for (const auto& [key, n] : requests)
        if (key.starts_with(host + " ")) count += n;
    return count;
}

class PersonalE2E : public testing::Test {
  protected:
    test::TempDir temp;
    Sandbox sandbox{temp / "state"};
    fs::path home = temp / "home";

    void SetUp() override { sandbox.signIn(home, "Player_01"); }

    // Uploads every mod in chunks and waits for each chunk's answer.
    void upload(HeadlessLauncher& launcher, const std::vector<Mod>& mods) {
        for (const auto& mod : mods) {
            for (size_t offset = 0; offset < mod.bytes.size(); offset += kChunkBytes) {
                std::string token = mod.file + "@" + std::to_string(offset);
                launcher.send({{"action", "personal-jar"},
                               {"token", token},
                               {"hash", mod.sha256()},
                               {"offset", offset},
                               {"last", offset + kChunkBytes >= mod.bytes.size()},
                               {"data", base64Encode(mod.bytes.substr(offset, kChunkBytes))}});
                auto ack = launcher.waitFor({"personal-ack"}, 20s);
                ASSERT_TRUE(ack) << launcher.standardError();
                EXPECT_EQ(ack->body, (Json{{"kind", "personal-ack"}, {"token", token}}));
            }
        }
    }

    // One start: the outcome event, after which the state must follow.
    Json play(HeadlessLauncher& launcher, const Json& request) {
        launcher.send({{"action", "personal-play"}, {"token", "play"}, {"request", request}});
        auto outcome = launcher.waitFor({"personal-end", "personal-error"}, 120s);
        if (!outcome) {
            ADD_FAILURE() << "no outcome\n" << launcher.standardError() << readFile(personalIn(home) / "engine.log");
            return Json();
        }
        EXPECT_TRUE(launcher.waitFor({"state"}, 20s));
        return outcome->body;
    }

    std::string gameLog(const std::string& name) { return readFile(personalIn(home) / "profiles" / name / "personal-game.log"); }
};

const Json kFabric = {{"name", "Fabric с модами"}, {"version", "1.20.1"}, {"loader", "fabric"},
                      {"loaderVersion", "0.16.5"}, {"memory", 1024},      {"width", 854},
                      {"height", 480},             {"mods", {kMods[0].entry(), kMods[1].entry()}}};
const Json kLegacy = {{"name", "Старая"}, {"version", "1.12.2"}, {"loader", "vanilla"}, {"memory", 768}};

TEST_F(PersonalE2E, FabricAndVanillaInstancesPlayColdThenWarm) {
    HeadlessLauncher launcher(sandbox, home);
    launcher.send({{"action", "ready"}});
    upload(launcher, kMods);
    for (const auto& mod : kMods)
        EXPECT_EQ(readFile(personalIn(home) / "cache/local" / (mod.sha256() + ".jar")), mod.bytes);

    // The client jar's first download breaks off halfway; the engine goes on from the bytes it has.
    sandbox.admin("POST", "/faults",
                  {{"host", "piston-data.mojang.localhost"}, {"path", "/v1/objects/"}, {"kind", "drop"},
                   {"afterBytes", 400}, {"times", 1}});
    sandbox.resetCounters();
    Json outcome = play(launcher, kFabric);
    EXPECT_EQ(outcome["kind"], "personal-end") << outcome.dump();
    EXPECT_EQ(outcome["name"], "Fabric с модами");
    Requests cold = sandbox.requests();
    EXPECT_EQ(requestsTo(cold, "github.localhost"), 1) << describe(cold); // Java 17, nothing else
    EXPECT_GT(requestsTo(cold, "resources.download.minecraft.localhost"), 20) << describe(cold);
    EXPECT_EQ(requestsTo(cold, "maven.fabricmc.localhost"), 2) << describe(cold);
    EXPECT_EQ(requestsTo(cold, "meta.fabricmc.localhost"), 1) << describe(cold);
    EXPECT_EQ(requestsTo(cold, "piston-data.mojang.localhost"), 2) << describe(cold);
    const std::string log = gameLog("Fabric с модами");
    EXPECT_NE(log.find("[sandbox-fabric] loading 2 mods: alpha.jar, beta.jar"), std::string::npos) << log;
    EXPECT_NE(log.find("[sandbox-game] arg: 854"), std::string::npos) << log;
    EXPECT_NE(log.find("[sandbox-game] jvm: -Xmx1024M"), std::string::npos) << log;

    // The page got the engine's progress and the game's start, in order, before the outcome.
    std::vector<std::string> kinds;
    for (const auto& event : launcher.events())
        if (event.kind() == "personal-start" || event.kind() == "personal-end") kinds.push_back(event.kind());
    EXPECT_EQ(kinds, (std::vector<std::string>{"personal-start", "personal-end"}));

    sandbox.resetCounters();
    EXPECT_EQ(play(launcher, kFabric)["kind"], "personal-end");
    EXPECT_EQ(sandbox.requests(), Requests{}) << describe(sandbox.requests());

    // The Java 8 era version: its own Java for the game, its natives unpacked, a legacy command line.
    sandbox.resetCounters();
    outcome = play(launcher, kLegacy);
    EXPECT_EQ(outcome["kind"], "personal-end") << outcome.dump();
    EXPECT_EQ(requestsTo(sandbox.requests(), "github.localhost"), 1) << describe(sandbox.requests());
    EXPECT_TRUE(fs::exists(personalIn(home) / "profiles/Старая/natives/liblwjgl-sandbox.so"));
    EXPECT_NE(gameLog("Старая").find("[sandbox-game] arg: 1.12"), std::string::npos) << gameLog("Старая");
    size_t javas = 0;
    for (const auto& entry : fs::directory_iterator(personalIn(home) / "java")) javas += entry.is_directory();
    EXPECT_EQ(javas, 2u);

    sandbox.resetCounters();
    EXPECT_EQ(play(launcher, kLegacy)["kind"], "personal-end");
    EXPECT_EQ(sandbox.requests(), Requests{}) << describe(sandbox.requests());
    EXPECT_TRUE(launcher.finish(30s));
    EXPECT_TRUE(launcher.strayOutput().empty());
}

TEST_F(PersonalE2E, RefusalsReachThePageAsTheOutcome) {
    HeadlessLauncher launcher(sandbox, home);
    upload(launcher, {kMods[0]});
    struct Case {
        const char* name;
        Json request;
        std::string message;
    };
    Json missing = kFabric;
    missing["name"] = "Без мода";
    Json unknown = {{"name", "Новая"}, {"version", "1.99"}};
    Json path = {{"name", "../escape"}, {"version", "1.20.1"}};
    for (const Case& c : {Case{"missing mod", missing, "Мод beta.jar не найден. Добавь его снова."},
                          Case{"unknown version", unknown, "Версия Minecraft 1.99 не найдена."},
                          Case{"name that is a path", path,
                               "Имя сборки не подходит для папки: не больше 64 символов, без «/», «\\» и точки в начале."}}) {
        SCOPED_TRACE(c.name);
        Json outcome = play(launcher, c.request);
        EXPECT_EQ(outcome, (Json{{"kind", "personal-error"}, {"message", c.message}}));
    }
    EXPECT_FALSE(fs::exists(personalIn(home) / "profiles/Без мода"));
    EXPECT_FALSE(fs::exists(personalIn(home) / "escape"));
    EXPECT_TRUE(launcher.finish(30s));
}

TEST_F(PersonalE2E, APrismFolderIsReusedAndABrokenJavaDownloadIsFetchedAgain) {
    // A first player fills a store; the second one has those files in a Prism-style folder.
    fs::path first = temp / "first";
    sandbox.signIn(first, "Player_01");
    {
        HeadlessLauncher launcher(sandbox, first);
        Json vanilla = {{"name", "Ваниль"}, {"version", "1.20.1"}};
        ASSERT_EQ(play(launcher, vanilla)["kind"], "personal-end");
        EXPECT_TRUE(launcher.finish(30s));
    }
    const fs::path store = personalIn(first) / "minecraft";
    const fs::path prism = storageIn(home).parent_path() / "PrismLauncher";
    fs::create_directories(prism);
    fs::copy(store / "libraries", prism / "libraries", fs::copy_options::recursive);
    fs::copy(store / "assets", prism / "assets", fs::copy_options::recursive);
    fs::create_directories(prism / "libraries/com/mojang/minecraft/1.20.1");
    fs::copy_file(store / "versions/1.20.1/1.20.1.jar", prism / "libraries/com/mojang/minecraft/1.20.1/minecraft-1.20.1-client.jar");
    // One damaged object in the Prism folder: that one alone is downloaded.
    fs::path damaged;
    for (const auto& entry : fs::recursive_directory_iterator(prism / "assets/objects"))
        if (entry.is_regular_file()) damaged = entry.path();
    test::writeFile(damaged, "damaged");

    // The first download of the Java archive breaks off; the engine's own store files come from Prism.
    sandbox.admin("POST", "/faults",
                  {{"host", "github.localhost"}, {"path", "/adoptium/"}, {"kind", "drop"}, {"afterBytes", 100}, {"times", 1}});
    sandbox.resetCounters();
    HeadlessLauncher launcher(sandbox, home);
    Json outcome = play(launcher, {{"name", "Из Prism"}, {"version", "1.20.1"}});
    EXPECT_EQ(outcome["kind"], "personal-end") << outcome.dump() << readFile(personalIn(home) / "engine.log");
    Requests requests = sandbox.requests();
    EXPECT_EQ(requestsTo(requests, "libraries.minecraft.localhost"), 0) << describe(requests);
    EXPECT_EQ(requestsTo(requests, "piston-data.mojang.localhost"), 0) << describe(requests);
    EXPECT_EQ(requestsTo(requests, "resources.download.minecraft.localhost"), 1) << describe(requests);
    EXPECT_GE(requestsTo(requests, "github.localhost"), 2) << describe(requests);
    EXPECT_TRUE(launcher.finish(30s));
}

} // namespace
} // namespace kavrel::e2e
