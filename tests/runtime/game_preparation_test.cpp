#include "runtime/game_preparation.h"
#include "platform/files.h"

#include "platform/process_runner.h"
#include "core/crypto.h"
#include "core/errors.h"
#include "core/json.h"
#include "runtime/download_plan.h"
#include "runtime/forge.h"
#include "runtime/launch_arguments.h"
#include "runtime/metadata.h"
#include "runtime/repair_completed.h"
#include "support/fixtures.h"
#include "support/https_server.h"
#include "support/error_text.h"
#include "support/test_paths.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <mutex>
#include <utility>

using namespace kavrel;
using kavrel::test::TempDir;
using kavrel::test::writeFile;
using testing::ElementsAre;

namespace {

// The public stores, played by one local server under their own names.
constexpr const char* kLibraries = "libraries.minecraft.localhost";
constexpr const char* kForge = "maven.minecraftforge.localhost";
constexpr const char* kLwjgl = "build.lwjgl.localhost";
constexpr const char* kMeta = "piston-meta.localhost";
constexpr const char* kAssets = "resources.download.localhost";
constexpr const char* kMirror = "kavrel.localhost";

const std::string kLease = std::string(60, 'L') + "." + std::string(86, 'x');

// The text of the LauncherError `action` throws; "no error" when it returns.
using test::launcherError;

// The element after `flag` in an argument list.
std::string valueAfter(const std::vector<std::string>& arguments, const std::string& flag) {
    auto it = std::find(arguments.begin(), arguments.end(), flag);
    return it == arguments.end() || it + 1 == arguments.end() ? "" : *(it + 1);
}

std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> pieces;
    size_t start = 0;
    for (size_t at; (at = text.find(separator, start)) != std::string::npos; start = at + 1)
        pieces.push_back(text.substr(start, at - start));
    pieces.push_back(text.substr(start));
    return pieces;
}

bool present(const fs::path& path) {
    std::error_code error;
    return fs::exists(fs::symlink_status(path, error));
}

class GamePreparation : public testing::Test {
  protected:
    TempDir home;
    test::HttpsServer server;
    const fs::path resources = home / "resources";
    const fs::path runtime = home / "Kavrel Games/Runtime/minecraft-1.20.1";
    const fs::path libraries = runtime / "libraries";
    const fs::path instances = home / "Kavrel Games/Instances";
    const fs::path cache = home / "PrismLauncher";
    const fs::path ledger = home / "Kavrel Games/server-activity.properties";
    const fs::path java = runtime / "Java-x64/Contents/Home/bin/java";
    Settings settings;

    const GamePack belqar{"belqar", "Belqar"};
    const GamePack pelkm{"pelk-m", "PELK M"};
    const GamePack dravik{"dravik", "Dravik"};
    const GamePack custom{"custom", "Custom"};

    const std::string dravikAgent = "dravik agent bytes";
    // Two asset names share the first object.
    const std::string soundObject = "sound object";
    const std::string textObject = "text object";
    std::string assetIndex;

    std::mutex progressLock;
    std::vector<std::pair<std::string, double>> reports;

    void SetUp() override {
        settings.libraryStoreHost = server.authority(kLibraries);
        settings.forgeMavenHost = server.authority(kForge);
        settings.lwjglBuildHost = server.authority(kLwjgl);
        settings.serviceOrigin = server.origin(kMirror);
        settings.versionMetadataOrigin = server.origin(kMeta);
        settings.assetStoreOrigin = server.origin(kAssets);
        settings.javaLocator = (home / "no-locator").string();
        settings.stallSeconds = 2;

        // The version document the test world publishes in place of the public one.
        const std::string versionDocument = R"({"id":"1.20.1"})";
        settings.versionDocumentSha1 = sha1Hex(versionDocument);
        server.serve(kMeta, "/v1/packages/" + settings.versionDocumentSha1 + "/1.20.1.json", versionDocument);

        // A private runtime that runs this machine's Java, so no Java is downloaded.
        writeFile(java, "#!/bin/sh\nexec '" + test::hostJava().string() + "' \"$@\"\n");
        fs::permissions(java, fs::perms(0755));

        writeMetadata();
        assetIndex = Json{{"objects",
                           {{"minecraft/sounds/a.ogg", asset(soundObject)},
                            {"minecraft/sounds/b.ogg", asset(soundObject)},
                            {"minecraft/lang/ru_ru.json", asset(textObject)}}}}
                         .dump();
        serveIndex(assetIndex);

        writeFile(resources / "Runtime/realms.json",
                  R"([{"name":"Москва","address":"moscow.kavrel.games:25565"}])");
        writeFile(resources / "Runtime/orvanta-startup.jar", "orvanta agent bytes");
        writeFile(resources / "Runtime/kavrelgames-activity.jar", "activity mod bytes");
        writeFile(resources / "Runtime/dravik-startup.jar", dravikAgent);
        settings.dravikStartupSha256 = sha256Hex(dravikAgent);

        for (const GamePack* pack : {&belqar, &pelkm, &dravik, &custom})
            installInstance(*pack, false);
    }

    // A library whose file is served on `host` at its maven path.
    Json library(const std::string& host, const std::string& name, const std::string& content,
                 const Json& rules = nullptr) {
        const std::string path = "/" + *mavenPath(name);
        server.serve(host, path, content);
        Json entry{
            {"name", name},
            {"downloads",
             {{"artifact",
               {{"url", server.url(host, path)}, {"sha1", sha1Hex(content)}, {"size", content.size()}}}}}};
        if (!rules.is_null()) entry["rules"] = rules;
        return entry;
    }

    Json asset(const std::string& content) {
        const std::string hash = sha1Hex(content);
        server.serve(kAssets, "/" + hash.substr(0, 2) + "/" + hash, content);
        return {{"hash", hash}, {"size", content.size()}};
    }

    void serveIndex(const std::string& bytes) {
        server.serve(kMeta, "/indexes/5.json", bytes);
        Json minecraft = Json::parse(readFileOrThrow(resources / "Runtime/minecraft.json"));
        minecraft["assetIndex"] = {{"id", "5"},
                                   {"url", server.url(kMeta, "/indexes/5.json")},
                                   {"sha1", sha1Hex(bytes)},
                                   {"size", bytes.size()}};
        writeFile(resources / "Runtime/minecraft.json", minecraft.dump());
    }

    void writeMetadata() {
        const Json notOnOsx =
            Json::array({{{"action", "allow"}}, {{"action", "disallow"}, {"os", {{"name", "osx"}}}}});
        const Json onlyLinux = Json::array({{{"action", "allow"}, {"os", {{"name", "linux"}}}}});
        const Json shared = library(kLibraries, "com.example:shared:1", "shared library");

        Json lwjgl{{"libraries",
                    {library(kLwjgl, "org.lwjgl:lwjgl:3.3.1", "lwjgl"),
                     library(kLwjgl, "org.lwjgl:lwjgl:3.3.1:natives-linux", "linux natives", onlyLinux)}}};
        Json minecraft{{"libraries",
                        {shared,
                         library(kLibraries, "com.example:windows:1", "windows only", notOnOsx),
                         library(kLibraries, "com.mojang:brigadier:1", "brigadier"),
                         {{"name", "com.example:nofile:1"}, {"downloads", Json::object()}}}},
                       {"mainJar", library(kLibraries, "com.mojang:minecraft:1.20.1:client", "client jar")}};
        Json forge{
            {"libraries", {shared, library(kForge, "net.minecraftforge:fmlcore:1", "fmlcore", notOnOsx)}},
            {"mavenFiles",
             {library(kForge, "net.minecraftforge:forge:1.20.1-47.4.28:installer",
                      readFileOrThrow(test::forgeInstallerJar())),
              library(kForge, "de.oceanlabs.mcp:mcp_config:1@zip", "mappings")}}};
        writeFile(resources / "Runtime/lwjgl.json", lwjgl.dump());
        writeFile(resources / "Runtime/minecraft.json", minecraft.dump());
        writeFile(resources / "Runtime/forge.json", forge.dump());
    }

    fs::path instance(const GamePack& pack) const { return instances / ("kavrelgames-" + pack.id); }
    fs::path game(const GamePack& pack) const { return instance(pack) / ".minecraft"; }

    void installInstance(const GamePack& pack, bool forge) {
        Json components = Json::array({{{"uid", "net.minecraft"}, {"version", "1.20.1"}}});
        if (forge) components.push_back({{"uid", "net.minecraftforge"}, {"version", "47.4.28"}});
        writeFile(instance(pack) / "mmc-pack.json", Json{{"components", components}}.dump());
    }

    GameSession prepare(const GamePack& pack, std::optional<GameCredential> credential = std::nullopt,
                        PreparationMode mode = PreparationMode::start) {
        PreparationContext context{instances,
                                   runtime,
                                   resources,
                                   cache,
                                   ledger,
                                   settings,
                                   [this](const std::string& message, double fraction) {
                                       std::lock_guard guard(progressLock);
                                       reports.emplace_back(message, fraction);
                                   },
                                   belqar.id,
                                   pelkm.id,
                                   dravik.id,
                                   16'000'000'000};
        return prepareGame(context, pack, "Player", {1280, 720}, GameDestination::journey, credential,
                           mode);
    }

    static GameCredential credential() {
        return {"Player", "0123456789abcdef0123456789abcdef", std::string(43, 't'), kLease};
    }

    std::string lib(const std::string& name) const { return (libraries / *mavenPath(name)).string(); }
};

TEST_F(GamePreparation, ForgePackFetchesEachFileOnceAndPutsOnlyClassLibrariesOnItsClassPath) {
    installInstance(dravik, true);
    GameSession session = prepare(dravik, credential());

    // Shared by Forge and Minecraft: fetched once. Forge's own libraries are used whatever their rules;
    // Minecraft's and LWJGL's that do not apply on macOS are not fetched at all.
    for (const auto& [host, name] : std::vector<std::pair<const char*, const char*>>{
             {kLibraries, "com.example:shared:1"},
             {kForge, "net.minecraftforge:fmlcore:1"},
             {kForge, "net.minecraftforge:forge:1.20.1-47.4.28:installer"},
             {kForge, "de.oceanlabs.mcp:mcp_config:1@zip"},
             {kLwjgl, "org.lwjgl:lwjgl:3.3.1"},
             {kLibraries, "com.mojang:brigadier:1"},
             {kLibraries, "com.mojang:minecraft:1.20.1:client"}})
        EXPECT_EQ(server.requests(host, "/" + *mavenPath(name)), 1u) << name;
    EXPECT_EQ(server.requests(kLibraries, "/com/example/windows/1/windows-1.jar"), 0u);
    EXPECT_EQ(server.requests(kLwjgl, "/org/lwjgl/lwjgl/3.3.1/lwjgl-3.3.1-natives-linux.jar"), 0u);
    EXPECT_EQ(server.requests(kMeta, "/indexes/5.json"), 1u);
    // Three asset names, two distinct objects.
    EXPECT_EQ(server.requestLog().size(), 11u);
    for (const std::string& content : {soundObject, textObject}) {
        const std::string hash = sha1Hex(content);
        EXPECT_EQ(readFile(runtime / "assets/objects" / hash.substr(0, 2) / hash), content);
    }
    EXPECT_TRUE(present(runtime / "versions/1.20.1/1.20.1.jar"));
    EXPECT_TRUE(present(runtime / "versions/1.20.1/1.20.1.json"));

    EXPECT_THAT(split(valueAfter(session.arguments, "-cp"), ':'),
                ElementsAre(lib("com.example:shared:1"), lib("net.minecraftforge:fmlcore:1"),
                            lib("org.lwjgl:lwjgl:3.3.1"), lib("com.example:shared:1"),
                            lib("com.mojang:brigadier:1")));
    EXPECT_EQ(valueAfter(session.arguments, valueAfter(session.arguments, "-cp")),
              "cpw.mods.bootstraplauncher.BootstrapLauncher");
    EXPECT_NE(std::find(session.arguments.begin(), session.arguments.end(),
                        "-DlibraryDirectory=" + libraries.string()),
              session.arguments.end());

    EXPECT_EQ(session.java, java);
    EXPECT_EQ(session.game, game(dravik));
    EXPECT_EQ(session.log, instance(dravik) / "kavrelgames-launch.log");
    EXPECT_TRUE(session.authenticated);
    EXPECT_EQ(readFile(game(dravik) / "options.txt"),
              "lang:ru_ru\nrenderDistance:7\nsimulationDistance:5\nmaxFps:90\n");
    EXPECT_EQ(readFile(game(dravik) / "dravik-startup.jar"), dravikAgent);
    EXPECT_NE(std::find(session.arguments.begin(), session.arguments.end(),
                        "-javaagent:" + (game(dravik) / "dravik-startup.jar").string()),
              session.arguments.end());

    // Game files, then assets, then Forge.
    std::vector<std::pair<std::string, double>> stages;
    for (const auto& report : reports)
        if (report.first == "Файлы Minecraft…" || report.first == "Ресурсы Minecraft…" ||
            report.first == "Подготавливаем Forge…")
            stages.push_back(report);
    EXPECT_THAT(stages, ElementsAre(std::pair<std::string, double>{"Файлы Minecraft…", 0.18},
                                    std::pair<std::string, double>{"Ресурсы Minecraft…", 0.46},
                                    std::pair<std::string, double>{"Подготавливаем Forge…", 0.84}));

    // A second start finds everything in place: nothing is fetched, Forge is not installed again.
    prepare(dravik, credential());
    EXPECT_EQ(server.requestLog().size(), 11u);
    const std::string runs = readFile(runtime / "installer-runs").value_or("");
    EXPECT_EQ(std::count(runs.begin(), runs.end(), '\n'), 1);
}

TEST_F(GamePreparation, PlainPackStartsOfflineOnTheClientJar) {
    GameSession session = prepare(custom);

    auto classPath = split(valueAfter(session.arguments, "-cp"), ':');
    EXPECT_THAT(classPath, ElementsAre(lib("org.lwjgl:lwjgl:3.3.1"), lib("com.example:shared:1"),
                                       lib("com.mojang:brigadier:1"),
                                       (runtime / "versions/1.20.1/1.20.1.jar").string()));
    EXPECT_EQ(valueAfter(session.arguments, valueAfter(session.arguments, "-cp")),
              "net.minecraft.client.main.Main");
    EXPECT_EQ(valueAfter(session.arguments, "--assetIndex"), "5");
    EXPECT_EQ(valueAfter(session.arguments, "--accessToken"), "0");
    EXPECT_FALSE(session.authenticated);
    // Without Forge its files are neither read nor fetched.
    EXPECT_EQ(server.requests(kForge, "/net/minecraftforge/fmlcore/1/fmlcore-1.jar"), 0u);
    EXPECT_FALSE(present(runtime / kForgeMarker));
    EXPECT_EQ(readFile(game(custom) / "options.txt"), "lang:ru_ru\n");
}

TEST_F(GamePreparation, AnExistingOptionsFileIsNeverOverwritten) {
    for (const GamePack* pack : {&dravik, &custom}) {
        writeFile(game(*pack) / "options.txt", "lang:en_us\nmaxFps:240\n");
        prepare(*pack, credential());
        EXPECT_EQ(readFile(game(*pack) / "options.txt"), "lang:en_us\nmaxFps:240\n") << pack->id;
    }
}

TEST_F(GamePreparation, MinecraftMetadataWithoutAssetIndexOrClientJarFetchesNothing) {
    const Json original = Json::parse(readFileOrThrow(resources / "Runtime/minecraft.json"));
    auto without = [&](const std::function<void(Json&)>& change) {
        Json document = original;
        change(document);
        return document;
    };
    for (const Json& document :
         {without([](Json& d) { d.erase("assetIndex"); }), without([](Json& d) { d.erase("mainJar"); }),
          without([](Json& d) { d["mainJar"]["downloads"] = Json::object(); })}) {
        writeFile(resources / "Runtime/minecraft.json", document.dump());
        EXPECT_EQ(launcherError([&] { prepare(custom); }), kMissingMinecraftMetadata) << document.dump();
    }
    EXPECT_EQ(server.totalRequests(), 0u);
}

TEST_F(GamePreparation, AnAssetIndexThatIsNotJsonEndsThePreparationWithTheDecodingError) {
    serveIndex("not json at all");
    EXPECT_THROW(prepare(custom), MetadataError);
    EXPECT_EQ(server.requests(kMeta, "/indexes/5.json"), 1u);
    const std::string hash = sha1Hex(soundObject);
    EXPECT_EQ(server.requests(kAssets, "/" + hash.substr(0, 2) + "/" + hash), 0u);
}

TEST_F(GamePreparation, MainPackStartCopiesItsAgentAndActivityModAfterTheLeaseCheck) {
    EXPECT_EQ(launcherError([&] { prepare(belqar); }), kModLeaseRefused);
    EXPECT_TRUE(present(game(belqar) / "config/belqar/realms.json"));
    EXPECT_FALSE(present(game(belqar) / "orvanta-startup.jar"));
    EXPECT_FALSE(present(game(belqar) / "mods"));

    GameSession session = prepare(belqar, credential());
    EXPECT_EQ(readFile(game(belqar) / "orvanta-startup.jar"), "orvanta agent bytes");
    EXPECT_EQ(readFile(game(belqar) / "mods/kavrelgames-activity.jar"), "activity mod bytes");
    EXPECT_NE(
        std::find(session.arguments.begin(), session.arguments.end(), "-Dkavrelgames.modLease=" + kLease),
        session.arguments.end());
    EXPECT_NE(std::find(session.arguments.begin(), session.arguments.end(),
                        "-Dkavrelgames.activityFile=" + ledger.string()),
              session.arguments.end());
}

TEST_F(GamePreparation, RepairStopsAfterTheServerListMergeWithEverythingSharedInPlace) {
    installInstance(belqar, true);
    writeFile(game(belqar) / "config/belqar/realms.json", R"([{"name":"Мой","address":"my.server.net"}])");

    EXPECT_THROW(prepare(belqar, std::nullopt, PreparationMode::repairOnly), RepairCompleted);

    EXPECT_EQ(OrderedJson::parse(readFileOrThrow(game(belqar) / "config/belqar/realms.json")),
              OrderedJson::parse(R"([{"name":"Москва","address":"moscow.kavrel.games:25565"},
                                     {"name":"Мой","address":"my.server.net"}])"));
    EXPECT_TRUE(present(runtime / "versions/1.20.1/1.20.1.jar"));
    EXPECT_TRUE(present(libraries / kForgeClientJar));
    EXPECT_TRUE(present(runtime / kForgeMarker));
    EXPECT_FALSE(present(game(belqar) / "orvanta-startup.jar"));
    EXPECT_FALSE(present(game(belqar) / "mods/kavrelgames-activity.jar"));
}

TEST_F(GamePreparation, PelkMStyleFileSelectsTheDockIcon) {
    const struct {
        std::optional<std::string> text; // nothing: no style file
        int style;
    } cases[] = {
        {"0", 1},          {"1", 2},   {"2", 3},  {"+1", 2}, {"3", 1},   {"7", 1},
        {"-1", 1},         {"2\n", 1}, {" 2", 1}, {"", 1},   {"two", 1}, {"99999999999999999999999", 1},
        {std::nullopt, 1},
    };
    const fs::path styleFile = game(pelkm) / "config/fernholt.style";
    for (const auto& c : cases) {
        removeQuietly(styleFile);
        if (c.text) writeFile(styleFile, *c.text);
        GameSession session = prepare(pelkm, credential());
        const std::string icon =
            "-Xdock:icon=" + (resources / ("Runtime/PELKM" + std::to_string(c.style) + ".icns")).string();
        EXPECT_NE(std::find(session.arguments.begin(), session.arguments.end(), icon),
                  session.arguments.end())
            << c.text.value_or("(missing)");
    }
}

TEST_F(GamePreparation, ChangedDravikAgentStopsTheStartBeforeItIsCopied) {
    writeFile(resources / "Runtime/dravik-startup.jar", "a different agent");
    EXPECT_EQ(launcherError([&] { prepare(dravik, credential()); }), kDravikStartupChanged);
    EXPECT_FALSE(present(game(dravik) / "dravik-startup.jar"));
}

// The Dravik agent the build ships is the one a release expects: a change to the agent without the
// setting would stop every Dravik start with the update message.
TEST(ShippedDravikAgent, IsTheOneTheLauncherExpects) {
    const fs::path jar = test::builtResources() / "Runtime/dravik-startup.jar";
    ASSERT_TRUE(fs::is_regular_file(jar));
    EXPECT_EQ(digest(jar), Settings{}.dravikStartupSha256);
}

// ---------------------------------------------------------------------------------------------
// The main pack's server list.

class ServerListMerge : public testing::Test {
  protected:
    TempDir dir;
    const fs::path shipped = dir / "Runtime/realms.json";
    const fs::path file = dir / "game/config/belqar/realms.json";
    const fs::path backup = dir / "game/config/belqar/realms.json.before-msk";
    const std::string shippedList = R"([{"name":"Москва","address":"moscow.kavrel.games:25565"},
                                        {"name":"Азия","address":"asia.kavrel.games"}])";
    const std::vector<std::string> retired =
        retiredHosts(" 203.0.113.10 ,OLD.kavrel.games,,legacy.kavrel.games");

    void SetUp() override { writeFile(shipped, shippedList); }
    void merge() { mergeServerList(shipped, file, retired); }
    OrderedJson result() const { return OrderedJson::parse(readFileOrThrow(file)); }
    static OrderedJson with(const std::string& list, std::initializer_list<const char*> extra) {
        OrderedJson value = OrderedJson::parse(list);
        for (const char* entry : extra)
            value.push_back(OrderedJson::parse(entry));
        return value;
    }
};

TEST_F(ServerListMerge, KeepsOnlyThePlayersOwnServersAfterTheShippedOnes) {
    EXPECT_THAT(retired, ElementsAre("203.0.113.10", "old.kavrel.games", "legacy.kavrel.games"));

    const struct {
        const char* name;
        std::optional<std::string> existing; // nothing: no file yet
        OrderedJson expected;
    } cases[] = {
        {"own servers stay, in order",
         R"([{"name":"Мой","address":"my.server.net:25570"},
             {"name":"копия","address":" \tMOSCOW.Kavrel.Games:25565\n"},
             {"name":"старый","address":"old.kavrel.games:25565"},
             {"name":"старый, заглавными","address":"Legacy.Kavrel.Games"},
             {"name":"старый адрес","address":"203.0.113.10:25565"},
             {"name":"без адреса"},
             {"name":"одни двоеточия","address":" :: "},
             {"name":"друг","address":"friend.example:1","icon":"x"},
             {"name":"Азия без порта","address":"asia.kavrel.games:25565"}])",
         with(shippedList, {R"({"name":"Мой","address":"my.server.net:25570"})",
                            R"({"name":"друг","address":"friend.example:1","icon":"x"})",
                            R"({"name":"Азия без порта","address":"asia.kavrel.games:25565"})"})},
        {"a host behind an empty piece counts",
         R"([{"name":"x","address":":old.kavrel.games"}, {"address":":a"}])",
         with(shippedList, {R"({"address":":a"})"})},
        {"existing list not an array", R"({"name":"Мой","address":"my.server.net"})",
         OrderedJson::parse(shippedList)},
        {"existing entry with a number", R"([{"name":"Мой","address":"my.server.net","port":25565}])",
         OrderedJson::parse(shippedList)},
        {"existing file not JSON", "not json", OrderedJson::parse(shippedList)},
        {"no existing file", std::nullopt, OrderedJson::parse(shippedList)},
    };
    for (const auto& c : cases) {
        removeQuietly(dir / "game");
        if (c.existing) writeFile(file, *c.existing);
        merge();
        EXPECT_EQ(result(), c.expected) << c.name;
        // A backup holds exactly what was there; without an earlier file there is nothing to back up.
        EXPECT_EQ(readFile(backup), c.existing) << c.name;
    }
}

TEST_F(ServerListMerge, FirstMergeKeepsTheOldListAndLaterMergesLeaveItAlone) {
    const std::string before = R"([{"name":"Мой","address":"my.server.net"}])";
    writeFile(file, before);
    merge();
    EXPECT_EQ(readFile(backup), before);

    OrderedJson changed = result();
    changed.push_back({{"name", "Новый"}, {"address", "new.server.net"}});
    writeFile(file, changed.dump());
    merge();
    EXPECT_EQ(readFile(backup), before);
    EXPECT_EQ(result(), changed);
}

TEST_F(ServerListMerge, AShippedFileOfAnotherShapeLeavesThePlayersFileAlone) {
    const std::string players = R"([{"name":"Мой","address":"moscow.kavrel.games:25565"}])";
    for (const char* other :
         {R"({"name":"Москва"})", R"([{"name":"Москва","port":25565}])", R"(["moscow"])"}) {
        writeFile(shipped, other);
        writeFile(file, players);
        merge();
        EXPECT_EQ(readFile(file), players) << other;
        EXPECT_FALSE(present(backup)) << other;
    }
    writeFile(shipped, "[{");
    EXPECT_THROW(merge(), Json::parse_error);
    EXPECT_EQ(readFile(file), players);
}

} // namespace
