// "play" from the page to the game's end, through the stdio host, against a sandbox of each test's
// own: cold and warm starts of every pack, a repair of damaged runtime files, a pack download that
// breaks off and resumes, a start while signed out and a second "play" during a start. What the
// launcher fetched is read from the sandbox's request counters, not from the launcher's own account.
#include "e2e/sandbox_world.h"
#include "platform/files.h"

#include "core/crypto.h"
#include "support/test_paths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <memory>

namespace kavrel::e2e {
namespace {

const std::string kNick = "Player_01";
const std::string kBusy = "Эта сборка уже запускается или работает.";
const std::string kLaunch = "kavrel.localhost /kavrelgames/auth/launch";
const std::string kPrimary = "kavrel.localhost /kavrelgames/packs-private/";
const std::string kMirror = "mirror.kavrel.localhost /kavrelgames/packs-private/";

struct Pack {
    std::string id;
    std::string name;
    std::string contentKey;                // its entry in the sandbox's /content
    std::vector<std::string> privateFiles; // the keys of that entry that name files in the pack storage
};

const std::vector<Pack> kPacks = {
    {"belqar", "Belqar", "belqar", {"archive", "patch"}},
    {"pelk-m", "PELK M", "pelkm", {"clientbase", "customNPCs"}},
    {"dravik", "Dravik", "dravik", {"clientbase", "customNPCs"}},
};

void PrintTo(const Pack& pack, std::ostream* out) {
    *out << pack.id;
}

long long millisecondsBetween(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count();
}

const Json* packEntry(const Json& state, const std::string& id) {
    if (const Json* packs = state.contains("packs") ? &state["packs"] : nullptr; packs && packs->is_array())
        for (const auto& entry : *packs)
            if (stringAt(entry, "id") == id) return &entry;
    return nullptr;
}

std::string describe(const Requests& requests) {
    std::string out;
    for (const auto& [key, count] : requests)
        out += "\n    " + key + " ×" + std::to_string(count);
    return out.empty() ? " (none)" : out;
}

// One start from the "play" action to the game's end.
struct Start {
    bool ended = false; // "launching", "gameEnded" and the state after it all arrived
    long long toLaunching = -1;
    long long toEnded = -1;
};

Json playAction(const Pack& pack, const std::string& nick = kNick) {
    return Json{{"action", "play"}, {"id", pack.id}, {"nick", nick}};
}

// Follows a start that has been sent at `sent` to the game's end. Everything that goes wrong is a
// test failure with the launcher's own words.
Start followStart(HeadlessLauncher& launcher, const Pack& pack, Clock::time_point sent) {
    Start start;
    auto answer = launcher.waitFor({"launching", "error", "signin-required"}, 120s);
    if (!answer) {
        ADD_FAILURE() << pack.id << ": no answer to \"play\" within 120 s\n" << launcher.standardError();
        return start;
    }
    if (answer->kind() != "launching") {
        ADD_FAILURE() << pack.id << ": the start ended with " << answer->body.dump() << "\n"
                      << launcher.standardError();
        return start;
    }
    start.toLaunching = millisecondsBetween(sent, answer->at);
    EXPECT_EQ(stringAt(answer->body, "name"), pack.name);

    auto ended = launcher.waitFor({"gameEnded", "error"}, 60s);
    if (!ended || ended->kind() != "gameEnded") {
        ADD_FAILURE() << pack.id << ": the game did not end: " << (ended ? ended->body.dump() : "nothing");
        return start;
    }
    start.toEnded = millisecondsBetween(sent, ended->at);
    auto seconds = integerAt(ended->body, "seconds");
    EXPECT_TRUE(seconds && *seconds >= 0) << ended->body.dump();

    auto state = launcher.waitFor({"state"}, 10s);
    if (!state) {
        ADD_FAILURE() << pack.id << ": no state event after the game ended";
        return start;
    }
    const Json* entry = packEntry(state->body, pack.id);
    if (!entry) {
        ADD_FAILURE() << pack.id << ": the state has no entry for it: " << state->body.dump();
        return start;
    }
    EXPECT_EQ(booleanAt(*entry, "installed"), true) << entry->dump();
    EXPECT_EQ(booleanAt(*entry, "running"), false) << entry->dump();
    start.ended = true;
    return start;
}

class PlayTest : public ::testing::Test {
  protected:
    void SetUp() override { sandbox = std::make_unique<Sandbox>(work / "state"); }

    // A launcher that has announced the page ("ready") and sent its first state.
    std::unique_ptr<HeadlessLauncher> openLauncher() {
        auto launcher = std::make_unique<HeadlessLauncher>(*sandbox, home);
        launcher->send(Json{{"action", "ready"}});
        EXPECT_TRUE(launcher->waitFor({"state"}, 30s)) << "no state after \"ready\"\n"
                                                       << launcher->standardError();
        return launcher;
    }

    // One whole start in a launcher of its own, which must then end by itself once its input ends.
    Start playOnce(const Pack& pack) {
        auto launcher = openLauncher();
        Start start = followStart(*launcher, pack, launcher->send(playAction(pack)));
        closeLauncher(*launcher);
        return start;
    }

    void closeLauncher(HeadlessLauncher& launcher) {
        EXPECT_TRUE(launcher.finish(20s)) << "the stdio host did not end cleanly after its input\n"
                                          << launcher.standardError();
        EXPECT_TRUE(launcher.strayOutput().empty())
            << "standard output held more than events: " << launcher.strayOutput().front();
    }

    Json content() const { return sandbox->admin("GET", "/content"); }

    // The runtime files a cold start must fetch: everything the public stores serve except libraries
    // that the shipped metadata keeps for another system.
    std::set<std::string> publicStoreFiles() const {
        std::set<std::string> otherSystems;
        for (const auto& document : fs::directory_iterator(sandbox->state() / "resources" / "Runtime")) {
            if (document.path().extension() != ".json") continue;
            auto metadata = parseJson(readFile(document.path()));
            if (!metadata || !metadata->contains("libraries") || !(*metadata)["libraries"].is_array())
                continue;
            for (const auto& library : (*metadata)["libraries"]) {
                if (!library.contains("rules")) continue;
                bool forThisSystem = false;
                for (const auto& rule : library["rules"]) {
                    const Json* os = objectAt(rule, "os");
                    if (stringAt(rule, "action") == "allow" && (!os || stringAt(*os, "name") == "osx"))
                        forThisSystem = true;
                }
                const Json* downloads = objectAt(library, "downloads");
                const Json* artifact = downloads ? objectAt(*downloads, "artifact") : nullptr;
                if (auto url = artifact ? stringAt(*artifact, "url") : std::nullopt; url && !forThisSystem)
                    otherSystems.insert(*url);
            }
        }
        std::set<std::string> files;
        Json served = content();
        for (const auto& file : served["files"]) {
            std::string host = stringAt(file, "host").value_or("");
            std::string path = stringAt(file, "path").value_or("");
            if (host == "kavrel.localhost" || host == "mirror.kavrel.localhost") continue;
            if (booleanAt(file, "personal").value_or(false)) continue;
            bool excluded =
                std::any_of(otherSystems.begin(), otherSystems.end(), [&](const std::string& url) {
                    return url.starts_with("https://" + host + ":") && url.ends_with(path);
                });
            if (!excluded) files.insert(host + " " + path);
        }
        return files;
    }

    std::string privateFile(const Pack& pack, const std::string& key) const {
        auto name = stringAt(content()["packs"][pack.contentKey], key.c_str());
        if (!name) throw std::runtime_error("/content names no " + key + " for " + pack.id);
        return *name;
    }

    test::TempDir work;
    fs::path home = work / "home";
    std::unique_ptr<Sandbox> sandbox;
};

// ---- cold, then warm -----------------------------------------------------------------------------

class ColdAndWarmStart : public PlayTest, public ::testing::WithParamInterface<Pack> {};

TEST_P(ColdAndWarmStart, DownloadsEverythingOnceThenOnlyIssuesTheCredential) {
    const Pack& pack = GetParam();
    sandbox->signIn(home, kNick);

    Start cold = playOnce(pack);
    ASSERT_TRUE(cold.ended);
    Requests coldRequests = sandbox->requests();
    std::set<std::string> expected = publicStoreFiles();
    for (const auto& key : pack.privateFiles)
        expected.insert(kPrimary + privateFile(pack, key));
    expected.insert(kLaunch);
    Requests unexpected, repeated;
    for (const auto& [key, count] : coldRequests) {
        if (!expected.contains(key)) unexpected[key] = count;
        if (count != 1) repeated[key] = count;
    }
    Requests missing;
    for (const auto& key : expected)
        if (!coldRequests.contains(key)) missing[key] = 0;
    EXPECT_TRUE(missing.empty()) << "a cold start did not fetch:" << describe(missing);
    EXPECT_TRUE(unexpected.empty()) << "a cold start fetched what it needs not:" << describe(unexpected);
    EXPECT_TRUE(repeated.empty()) << "a cold start fetched more than once:" << describe(repeated);

    sandbox->resetCounters();
    Start warm = playOnce(pack);
    ASSERT_TRUE(warm.ended);
    Requests warmRequests = sandbox->requests();
    EXPECT_EQ(warmRequests, (Requests{{kLaunch, 1}})) << "a warm start requested:" << describe(warmRequests);

    // For bench/e2e_start_times.sh; nothing is asserted on time.
    std::cout << "e2e-timing pack=" << pack.id << " cold.requests=" << coldRequests.size()
              << " cold.launching=" << cold.toLaunching << " cold.ended=" << cold.toEnded
              << " warm.requests=" << warmRequests.size() << " warm.launching=" << warm.toLaunching
              << " warm.ended=" << warm.toEnded << std::endl;
}

INSTANTIATE_TEST_SUITE_P(EveryPack, ColdAndWarmStart, ::testing::ValuesIn(kPacks),
                         [](const auto& info) { return info.param.contentKey; });

// ---- repair --------------------------------------------------------------------------------------

TEST_F(PlayTest, FetchesAgainExactlyTheDeletedLibraryAndTheDamagedAsset) {
    const Pack& belqar = kPacks[0];
    sandbox->signIn(home, kNick);
    ASSERT_TRUE(playOnce(belqar).ended);

    // One library and one asset object that the first start fetched and left in the runtime.
    const std::string libraries = "libraries.minecraft.localhost ";
    const std::string assets = "resources.download.minecraft.localhost ";
    std::string library, asset;
    fs::path libraryFile, assetFile;
    for (const auto& [key, count] : sandbox->requests()) {
        if (library.empty() && key.starts_with(libraries) && key.ends_with(".jar")) {
            library = key;
            libraryFile = runtimeIn(home) / "libraries" / key.substr(libraries.size() + 1);
        }
        if (asset.empty() && key.starts_with(assets)) {
            asset = key;
            assetFile = runtimeIn(home) / "assets" / "objects" / key.substr(assets.size() + 1);
        }
    }
    ASSERT_TRUE(fs::is_regular_file(libraryFile)) << libraryFile;
    ASSERT_TRUE(fs::is_regular_file(assetFile)) << assetFile;
    fs::remove(libraryFile);
    // Same size, other bytes: only its digest can tell.
    std::string damaged = readFile(assetFile);
    ASSERT_FALSE(damaged.empty());
    damaged[0] = static_cast<char>(damaged[0] ^ 0x5a);
    test::writeFile(assetFile, damaged);

    sandbox->resetCounters();
    ASSERT_TRUE(playOnce(belqar).ended);
    Requests requests = sandbox->requests();
    EXPECT_EQ(requests, (Requests{{library, 1}, {asset, 1}, {kLaunch, 1}}))
        << "requested:" << describe(requests);

    std::map<std::string, std::string> served;
    Json listed = content();
    for (const auto& file : listed["files"])
        served[stringAt(file, "host").value_or("") + " " + stringAt(file, "path").value_or("")] =
            stringAt(file, "sha256").value_or("");
    ASSERT_TRUE(fs::is_regular_file(libraryFile));
    EXPECT_EQ(sha256Hex(readFile(libraryFile)), served[library]);
    EXPECT_EQ(sha256Hex(readFile(assetFile)), served[asset]);
}

// ---- an interrupted pack download ----------------------------------------------------------------

TEST_F(PlayTest, PackArchiveCutOffTwiceIsResumedAndInstalledIntact) {
    const Pack& belqar = kPacks[0];
    sandbox->signIn(home, kNick);
    auto release = parseJson(readFile(sandbox->state() / "resources" / "Runtime" / "pack.json"));
    ASSERT_TRUE(release && release->contains("archive"));
    std::string archive = stringAt((*release)["archive"], "name").value_or("");
    std::int64_t bytes = integerAt((*release)["archive"], "bytes").value_or(0);
    ASSERT_EQ(archive, privateFile(belqar, "archive"));
    ASSERT_GT(bytes, 1000);

    // Every connection for the archive breaks off after 40 % of the file, on both storage hosts, more
    // often than a download may try: only a download that resumes where it stopped gets through, on
    // its third attempt (40 + 40 + the last 20 %), leaving one fault unused.
    for (const std::string host : {"kavrel.localhost", "mirror.kavrel.localhost"})
        sandbox->admin("POST", "/faults",
                       Json{{"host", host},
                            {"path", "/kavrelgames/packs-private/" + archive},
                            {"kind", "drop"},
                            {"afterBytes", bytes * 2 / 5},
                            {"times", 2}});

    ASSERT_TRUE(playOnce(belqar).ended);
    Requests requests = sandbox->requests();
    EXPECT_EQ(requests[kPrimary + archive], 2) << describe(requests);
    EXPECT_EQ(requests[kMirror + archive], 1) << describe(requests);
    Json faults = sandbox->admin("GET", "/faults");
    ASSERT_EQ(faults.size(), 1u) << faults.dump();
    EXPECT_EQ(stringAt(faults[0], "host"), "mirror.kavrel.localhost");

    // The archive as the storage serves it, unpacked beside the instance it was installed into.
    fs::path served = work / "served.zip";
    std::string token = readFile(storageIn(home) / "Auth" / "social.session");
    runProgram("/usr/bin/curl",
               {"--silent", "--show-error", "--fail", "--max-time", "20", "--cacert",
                sandbox->authority().string(), "-H", "Authorization: Bearer " + token, "-o", served.string(),
                "https://kavrel.localhost:" + std::to_string(sandbox->port()) +
                    "/kavrelgames/packs-private/" + archive});
    EXPECT_EQ(sha256Hex(readFile(served)), stringAt((*release)["archive"], "sha256"));
    fs::path unpacked = work / "served";
    runProgram("/usr/bin/unzip", {"-q", served.string(), "-d", unpacked.string()});

    fs::path top;
    for (const auto& entry : fs::directory_iterator(unpacked))
        if (entry.is_directory() && entry.path().filename() != "__MACOSX") top = entry.path();
    ASSERT_FALSE(top.empty());
    fs::path instance = instanceIn(home, belqar.id);
    std::string baseJar = stringAt(*release, "baseJar").value_or("");
    int compared = 0;
    for (const auto& entry : fs::recursive_directory_iterator(top)) {
        if (!entry.is_regular_file()) continue;
        fs::path relative = fs::relative(entry.path(), top);
        fs::path installed = instance / relative;
        ASSERT_TRUE(fs::is_regular_file(installed)) << relative;
        // The main mod is patched to the current release after the install.
        if (relative.filename() == baseJar)
            EXPECT_EQ(sha256Hex(readFile(installed)), stringAt(*release, "releaseSHA256")) << relative;
        else
            EXPECT_TRUE(readFile(installed) == readFile(entry.path()))
                << relative << " differs from the archive";
        ++compared;
    }
    EXPECT_GE(compared, 2);
    std::error_code error;
    EXPECT_FALSE(fs::exists(storageIn(home) / "Downloads" / (archive + ".partial"), error));
}

// ---- refusals --------------------------------------------------------------------------------------

TEST_F(PlayTest, SignedOutStartOnlyAsksForSignInAndFetchesNothing) {
    auto launcher = openLauncher();
    size_t before = launcher->events().size();
    launcher->send(playAction(kPacks[0]));
    closeLauncher(*launcher);
    std::vector<std::string> kinds;
    for (size_t i = before; i < launcher->events().size(); ++i)
        kinds.push_back(launcher->events()[i].kind());
    EXPECT_EQ(kinds, std::vector<std::string>{"signin-required"});
    Requests requests = sandbox->requests();
    EXPECT_TRUE(requests.empty()) << "requested while signed out:" << describe(requests);
    std::error_code error;
    EXPECT_FALSE(fs::exists(instanceIn(home, kPacks[0].id), error));
}

TEST_F(PlayTest, SecondPlayDuringAStartIsRefusedAndTheFirstCompletes) {
    const Pack& belqar = kPacks[0];
    sandbox->signIn(home, kNick);
    auto launcher = openLauncher();
    size_t before = launcher->events().size();
    auto sent = launcher->send(playAction(belqar));
    launcher->send(playAction(belqar));

    auto refusal = launcher->waitFor({"error", "launching"}, 30s);
    ASSERT_TRUE(refusal);
    ASSERT_EQ(refusal->kind(), "error") << "the second \"play\" was not refused before the first launched";
    EXPECT_EQ(stringAt(refusal->body, "message"), kBusy);
    EXPECT_TRUE(launcher->waitFor({"state"}, 10s)) << "no state after the refusal";

    EXPECT_TRUE(followStart(*launcher, belqar, sent).ended);
    closeLauncher(*launcher);
    int errors = 0, launches = 0;
    for (size_t i = before; i < launcher->events().size(); ++i) {
        errors += launcher->events()[i].kind() == "error";
        launches += launcher->events()[i].kind() == "launching";
    }
    EXPECT_EQ(errors, 1);
    EXPECT_EQ(launches, 1);
}

} // namespace
} // namespace kavrel::e2e
