#include "desk/personal_actions.h"
#include "desk/personal_runtime.h"

#include "core/crypto.h"
#include "personal_fakes.h"
#include "platform/files.h"
#include "platform/process_runner.h"
#include "support/error_text.h"
#include "support/https_server.h"
#include "support/test_paths.h"

#include <gtest/gtest.h>

#include <thread>

using namespace kavrel;
using test::launcherError;
using test::TempDir;
using test::writeFile;

namespace {

constexpr const char* kJavaHost = "java.localhost";

// A personal start against fake ports: a signed-in player, the catalogue in the resources, Java
// runtimes whose `java` is a shell script standing in for the engine.
class PersonalStart : public testing::Test {
  protected:
    TempDir home;
    test::HttpsServer server;
    test::PersonalPorts fakes;
    PersonalPlaces places{home / "storage", home / "resources", home / "prism"};
    PersonalActions personal{fakes.ports(), fakes.host, places};
    Json catalogue = Json::object();

    void SetUp() override {
        writeFile(places.storage / "Auth/social.session", std::string(43, 'a'));
        fakes.settings.serviceOrigin = server.origin("kavrel.localhost");
    }

    std::string digestFor(int major) const { return sha256Hex("java " + std::to_string(major)); }
    void writeCatalogue() { writeFile(places.shipped() / "java.json", catalogue.dump()); }

    // An installed runtime for `major` whose java runs `script` (a shell script body).
    fs::path install(int major, const std::string& script) {
        catalogue[std::to_string(major) + "-mac-x64"] = {{"url", server.url(kJavaHost, "/none")},
                                                          {"sha256", digestFor(major)}};
        writeCatalogue();
        fs::path java = places.personalRoot() / "java" /
                        (std::to_string(major) + "-mac-x64-" + digestFor(major).substr(0, 10)) /
                        "Contents/Home/bin/java";
        writeFile(java, "#!/bin/sh\n" + script);
        fs::permissions(java, fs::perms(0755));
        return java;
    }

    // Serves a tar.gz for `major` at /java-<major>.tar.gz: a stray file first, then the bundle, whose
    // java runs `script`. The catalogue names it with its digest.
    std::string serveArchive(int major, const std::string& script, const std::string& marker = "") {
        fs::path tree = home / ("tree-" + std::to_string(major) + marker);
        writeFile(tree / "0-readme.txt", "not a bundle\n");
        fs::path java = tree / "jdk-bundle/Contents/Home/bin/java";
        writeFile(java, "#!/bin/sh\n# " + marker + "\n" + script);
        fs::permissions(java, fs::perms(0755));
        fs::path archive = home / ("java-" + std::to_string(major) + marker + ".tar.gz");
        run("/usr/bin/tar", {"-czf", archive.string(), "-C", tree.string(), "0-readme.txt", "jdk-bundle"});
        const std::string path = "/java-" + std::to_string(major) + ".tar.gz";
        server.serveFile(kJavaHost, path, archive);
        const std::string sha256 = digest(archive);
        catalogue[std::to_string(major) + "-mac-x64"] = {{"url", server.url(kJavaHost, path)}, {"sha256", sha256}};
        writeCatalogue();
        return sha256;
    }

    void play(const Json& request) {
        personal.personalAction({{"action", "personal-play"}, {"request", request}}, "personal-play");
    }
    // Runs the main queue until the start has completed; the outcome event (refusals carry a token,
    // the completion does not).
    Json completion() {
        EXPECT_TRUE(fakes.host.loop.runUntil([&] { return fakes.states > 0; }, std::chrono::seconds(30)));
        Json outcome;
        for (const auto& event : fakes.events)
            if ((event["kind"] == "personal-end" || event["kind"] == "personal-error") && !event.contains("token"))
                outcome = event;
        return outcome;
    }
};

// The engine's command line and the request it read, recorded by the stand-in.
const std::string kRecordingEngine = "printf '%s\\n' \"$@\" > \"$7/engine-arguments\"\n"
                                     "cat > \"$7/engine-request\"\n"
                                     "echo '{\"kind\":\"personal-end\",\"seconds\":1}'\n";

TEST_F(PersonalStart, TheEngineGetsItsCommandLineAndTheRequestAndItsLastOutcomeWins) {
    install(17, "cat > \"$7/engine-request\"\n"
                "printf '%s\\n' \"$@\" > \"$7/engine-arguments\"\n"
                "echo 'Picked up _JAVA_OPTIONS: not an event'\n"
                "echo '{\"kind\":\"progress\",\"personal\":true,\"message\":\"Собираем\",\"fraction\":0.5}'\n"
                "echo '[1,2]'\n"
                "echo '{\"kind\":7}'\n"
                "echo '{\"kind\":\"personal-world\",\"name\":\"Мир\"}'\n"
                "echo '{\"kind\":\"personal-error\",\"message\":\"первый\"}'\n"
                "echo 'to standard error' >&2\n"
                "echo '{\"kind\":\"personal-end\",\"seconds\":42}'\n"
                "printf '{\"kind\":\"personal-error\",\"message\":\"no line feed\"}'\n");
    const Json request = {{"name", "Мой мир"}, {"version", "1.20.1"}, {"loader", "vanilla"}};
    play(request);
    EXPECT_TRUE(fakes.busy);
    Json outcome = completion();
    EXPECT_EQ(outcome, (Json{{"kind", "personal-end"}, {"seconds", 42}}));

    std::vector<std::string> kinds;
    for (const auto& event : fakes.events) kinds.push_back(event["kind"]);
    EXPECT_EQ(kinds, (std::vector<std::string>{"progress", "progress", "personal-world", "personal-end"}));
    EXPECT_EQ(fakes.events[0], (Json{{"kind", "progress"}, {"personal", true}, {"message", "Проверяем Java 17…"},
                                     {"fraction", 0.03}}));
    EXPECT_EQ(fakes.events[1]["message"], "Собираем");
    EXPECT_FALSE(fakes.busy);
    EXPECT_EQ(fakes.states, 1);

    const fs::path root = places.personalRoot();
    const fs::path shipped = places.shipped();
    const fs::path java = root / "java" / ("17-mac-x64-" + digestFor(17).substr(0, 10)) / "Contents/Home/bin/java";
    EXPECT_EQ(readFile(root / "engine-arguments"),
              "-Xmx384m\n-Dfile.encoding=UTF-8\n-cp\n" + (shipped / "engine.jar").string() + ":" +
                  (shipped / "gson-2.11.0.jar").string() + "\nEngine\n" + java.string() + "\n" + root.string() +
                  "\n" + places.existingCache.string() + "\n");
    EXPECT_EQ(readFile(root / "engine-request"), request.dump());
    EXPECT_EQ(readFile(root / "engine.log"), "to standard error\n");
    EXPECT_TRUE(fakes.games.empty());
    EXPECT_FALSE(fs::exists(places.gamePID()));
}

TEST_F(PersonalStart, AnEngineWithoutAnOutcomePointsAtItsLog) {
    install(17, "echo 'earlier log' >&2\necho '{\"kind\":\"progress\",\"message\":\"x\",\"fraction\":0.1}'\nexit 3\n");
    writeFile(places.personalRoot() / "engine.log", "left from the last start\n");
    play({{"version", "1.20.1"}});
    EXPECT_EQ(completion(), (Json{{"kind", "personal-error"}, {"message", kNoEngineOutcome}}));
    EXPECT_EQ(readFile(places.personalRoot() / "engine.log"), "earlier log\n");
    EXPECT_FALSE(fakes.busy);
}

TEST_F(PersonalStart, TheGameStartingFreesTheLauncherWhileTheEngineStaysRegistered) {
    install(17, "echo '{\"kind\":\"personal-start\",\"pid\":1}'\n"
                "while [ ! -e \"$7/quit\" ]; do sleep 0.05; done\n"
                "echo '{\"kind\":\"personal-end\",\"seconds\":0}'\n");
    play({{"version", "1.20.1"}});
    ASSERT_TRUE(fakes.waitFor("personal-start"));
    EXPECT_FALSE(fakes.busy);
    ASSERT_EQ(fakes.games.count("personal"), 1u);
    auto engine = fakes.games["personal"];
    EXPECT_TRUE(engine->isRunning());
    EXPECT_EQ(readFile(places.gamePID()), std::to_string(engine->pid()));
    EXPECT_EQ(fakes.states, 0);

    // A second start is refused while the first one's engine runs, and still once no process is alive
    // but the first start's completion has not run yet.
    play({{"version", "1.20.1"}});
    EXPECT_EQ(fakes.eventsOf("personal-error").back()["message"], kPersonalBusy);
    engine->markEnded();
    play({{"version", "1.20.1"}});
    EXPECT_EQ(fakes.eventsOf("personal-error").size(), 2u);
    EXPECT_EQ(fakes.eventsOf("personal-error").back()["message"], kPersonalBusy);

    writeFile(places.personalRoot() / "quit", "");
    EXPECT_EQ(completion(), (Json{{"kind", "personal-end"}, {"seconds", 0}}));
    EXPECT_TRUE(fakes.games.empty());
    EXPECT_FALSE(fs::exists(places.gamePID()));
}

TEST_F(PersonalStart, EachVersionGetsItsJavaDownloadedOnce) {
    struct Case {
        const char* version;
        std::vector<int> downloaded;
        int game;
    };
    for (const Case& c : {Case{"1.12.2", {8, 17}, 8}, Case{"1.21.1", {21}, 21}, Case{"b1.7.3", {17}, 17},
                          Case{"", {17}, 17}}) {
        SCOPED_TRACE(c.version);
        fs::remove_all(places.personalRoot());
        catalogue = Json::object();
        for (int major : {8, 17, 21}) serveArchive(major, kRecordingEngine);
        server.resetCounts();
        fakes.events.clear();
        fakes.states = 0;

        play({{"version", c.version}});
        EXPECT_EQ(completion()["kind"], "personal-end");
        for (int major : {8, 17, 21}) {
            bool expected = std::find(c.downloaded.begin(), c.downloaded.end(), major) != c.downloaded.end();
            EXPECT_EQ(server.requests(kJavaHost, "/java-" + std::to_string(major) + ".tar.gz"), expected ? 1u : 0u)
                << major;
        }
        auto arguments = readFile(places.personalRoot() / "engine-arguments").value_or("");
        const std::string key = std::to_string(c.game) + "-mac-x64-";
        EXPECT_NE(arguments.find("/java/" + key), std::string::npos) << arguments;
        EXPECT_EQ(fakes.events[0]["message"], "Проверяем Java " + std::to_string(c.game) + "…");

        // Installed now: the next start downloads nothing, and no staging folder is left behind.
        server.resetCounts();
        fakes.states = 0;
        play({{"version", c.version}});
        EXPECT_EQ(completion()["kind"], "personal-end");
        EXPECT_EQ(server.totalRequests(), 0u);
        size_t folders = 0;
        for (const auto& entry : fs::directory_iterator(places.personalRoot() / "java")) {
            EXPECT_TRUE(entry.path().filename().string().find("-mac-x64-") != std::string::npos) << entry.path();
            ++folders;
        }
        EXPECT_EQ(folders, c.downloaded.size());
    }
}

TEST_F(PersonalStart, ANewCatalogueDigestInstallsIntoANewFolder) {
    std::string first = serveArchive(17, kRecordingEngine, "first");
    EXPECT_EQ(personalJava(places, fakes.settings, 17),
              places.personalRoot() / "java" / ("17-mac-x64-" + first.substr(0, 10)) / "Contents/Home/bin/java");
    std::string second = serveArchive(17, kRecordingEngine, "second");
    ASSERT_NE(first.substr(0, 10), second.substr(0, 10));
    fs::path java = personalJava(places, fakes.settings, 17);
    EXPECT_EQ(java, places.personalRoot() / "java" / ("17-mac-x64-" + second.substr(0, 10)) / "Contents/Home/bin/java");
    EXPECT_NE(readFile(java).value_or("").find("# second"), std::string::npos);
    EXPECT_EQ(server.requests(kJavaHost, "/java-17.tar.gz"), 2u);
}

TEST_F(PersonalStart, CatalogueAndArchiveFailures) {
    const std::string failed = personalJavaFailedMessage(17);
    auto attempt = [&] { return launcherError([&] { personalJava(places, fakes.settings, 17); }); };

    serveArchive(17, kRecordingEngine);
    const Json good = catalogue;
    struct Case {
        const char* name;
        Json entry;
        std::string message;
    };
    const std::string url = good["17-mac-x64"]["url"];
    const std::string sha = good["17-mac-x64"]["sha256"];
    std::string upper = sha;
    for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (const Case& c : {
             Case{"no entry", Json(), kNoPersonalJava},
             Case{"no url", {{"sha256", sha}}, kNoPersonalJava},
             Case{"url not text", {{"sha256", sha}, {"url", 5}}, kNoPersonalJava},
             Case{"not a url", {{"sha256", sha}, {"url", "java archive"}}, kNoPersonalJava},
             Case{"digest in upper case", {{"sha256", upper}, {"url", url}}, kNoPersonalJava},
             Case{"digest that is a path", {{"sha256", "../../../../x" + sha.substr(13)}, {"url", url}}, kNoPersonalJava},
             Case{"archive with another digest", {{"sha256", sha256Hex("other")}, {"url", url}}, failed},
             Case{"archive missing", {{"sha256", sha}, {"url", server.url(kJavaHost, "/gone.tar.gz")}}, failed},
         }) {
        SCOPED_TRACE(c.name);
        catalogue = Json::object();
        if (!c.entry.is_null()) catalogue["17-mac-x64"] = c.entry;
        catalogue["21-mac-x64"] = good["17-mac-x64"];
        writeCatalogue();
        EXPECT_EQ(attempt(), c.message);
    }
    // Nothing was installed and no staging folder stayed.
    EXPECT_TRUE(fs::is_empty(places.personalRoot() / "java"));

    // An archive without a runtime bundle.
    fs::path tree = home / "empty-tree";
    writeFile(tree / "jdk/Contents/Home/bin/java", "not executable");
    run("/usr/bin/tar", {"-czf", (home / "nobundle.tar.gz").string(), "-C", tree.string(), "jdk"});
    server.serveFile(kJavaHost, "/nobundle.tar.gz", home / "nobundle.tar.gz");
    catalogue = {{"17-mac-x64", {{"sha256", digest(home / "nobundle.tar.gz")}, {"url", server.url(kJavaHost, "/nobundle.tar.gz")}}}};
    writeCatalogue();
    EXPECT_EQ(attempt(), failed);
    EXPECT_TRUE(fs::is_empty(places.personalRoot() / "java"));

    // A failure of the start reaches the page as the outcome.
    play({{"version", "1.20.1"}});
    EXPECT_EQ(completion(), (Json{{"kind", "personal-error"}, {"message", failed}}));
    EXPECT_FALSE(fakes.busy);
}

// Reads cut a line (even inside a character) anywhere; only whole lines are taken, the rest waits.
TEST(EngineEvents, OnlyCompleteLinesAreTakenAndTheRestWaits) {
    std::string pending = "{\"kind\":\"progress\",\"message\":\"Со";
    EXPECT_TRUE(takeEngineEvents(pending).empty());
    EXPECT_EQ(pending, "{\"kind\":\"progress\",\"message\":\"Со");
    pending += std::string("бираем\"}\r\nnoise\n{\"kind\":1}\n\n{\"kind\":\"personal-end\"}\n{\"kind\":\"per");
    EXPECT_EQ(takeEngineEvents(pending),
              (std::vector<Json>{{{"kind", "progress"}, {"message", "Собираем"}}, {{"kind", "personal-end"}}}));
    EXPECT_EQ(pending, "{\"kind\":\"per");
}

} // namespace
