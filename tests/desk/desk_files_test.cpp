// The desk's file rules: options, replays, the log scan, overlay, video and the library move.
#include "core/crypto.h"
#include "core/errors.h"
#include "desk/game_options.h"
#include "desk/library_move.h"
#include "desk/log_scan.h"
#include "desk/overlay_settings.h"
#include "desk/replays.h"
#include "desk/video_export.h"
#include "platform/files.h"
#include "support/error_text.h"
#include "support/test_paths.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace kavrel;

namespace {

struct GameFolder : testing::Test {
    test::TempDir dir;
    fs::path game = dir / ".minecraft";
    void SetUp() override { fs::create_directories(game); }
    fs::path options() const { return game / "options.txt"; }
};

Json object(std::initializer_list<std::pair<const char*, const char*>> entries) {
    Json result = Json::object();
    for (const auto& [key, value] : entries)
        result[key] = value;
    return result;
}

} // namespace

// ---- options ---------------------------------------------------------------------------------------

TEST_F(GameFolder, OptionsWithoutAFileAreTheRussianLanguageAlone) {
    EXPECT_EQ(readOptions(game), object({{"lang", "ru_ru"}}));
    EXPECT_EQ(readOptions(dir / "no game"), object({{"lang", "ru_ru"}}));
}

TEST_F(GameFolder, OptionsKeepOnlyAllowedKeysAndTheLastLineOfEach) {
    test::writeFile(options(), "version:3465\nfov:70\r\nfov:80\ngamma:0.5\nkey_key.jump:key.keyboard.space\n"
                               "renderDistance::12\nguiScale:\n:2\nsoundCategory_master:0.7\nlang");
    EXPECT_EQ(readOptions(game), object({{"fov", "80"},
                                         {"key_key.jump", "key.keyboard.space"},
                                         {"renderDistance", ":12"},
                                         {"soundCategory_master", "0.7"}}));
}

TEST_F(GameFolder, ApplyRewritesExistingKeysAppendsNewOnesAndAnswersTheOptionsBefore) {
    test::writeFile(options(), "fov:70\n\ngamma:0.5\n");
    EXPECT_EQ(applyOptions(game, object({{"fov", "90"}})), object({{"fov", "70"}}));
    EXPECT_EQ(readFile(options()), "gamma:0.5\nfov:90\n");

    EXPECT_EQ(applyOptions(game, object({{"renderDistance", "12"}, {"key_key.jump", "key.keyboard.j"}})),
              object({{"fov", "90"}}));
    EXPECT_EQ(readFile(options()), "gamma:0.5\nfov:90\nkey_key.jump:key.keyboard.j\nrenderDistance:12\n");
}

TEST_F(GameFolder, ApplyOnAMissingFileStartsFromTheRussianLanguage) {
    EXPECT_EQ(applyOptions(game, object({{"fov", "85"}})), object({{"lang", "ru_ru"}}));
    EXPECT_EQ(readFile(options()), "lang:ru_ru\nfov:85\n");
}

TEST_F(GameFolder, ARefusedKeyOrValueLeavesTheFileByteIdentical) {
    const std::string original = "fov:70\r\n\ngamma:0.5";
    test::writeFile(options(), original);
    Json wrongType = Json::object();
    wrongType["fov"] = 90;
    for (const Json& values :
         {object({{"gamma", "1.0"}}), object({{"fov", "90"}, {"gamma", "1.0"}}), object({{"fov", "9 0"}}),
          object({{"fov", ""}}), object({{"fov", std::string(161, '9').c_str()}}),
          object({{"lang", "ru/ru"}}), object({{"key_", "a"}}), wrongType, Json::array()}) {
        EXPECT_EQ(test::launcherError([&] { applyOptions(game, values); }), kOptionsRefused) << values.dump();
        EXPECT_EQ(readFile(options()), original) << values.dump();
    }
    // The longest allowed value and key are taken.
    std::string longKey = "key_" + std::string(140, 'k');
    Json longest = Json::object();
    longest[longKey] = std::string(160, '9');
    EXPECT_NO_THROW(applyOptions(game, longest));
}

TEST_F(GameFolder, ApplyNeverReplacesAnOptionsFileItCannotRead) {
    fs::create_directories(options() / "player's");
    EXPECT_THROW(applyOptions(game, object({{"fov", "90"}})), PlatformError);
    EXPECT_TRUE(fs::is_directory(options() / "player's"));
    EXPECT_EQ(readOptions(game), object({{"lang", "ru_ru"}})) << "reading still falls back";
}

TEST_F(GameFolder, ApplyWithoutTheGameFolderWritesNothing) {
    fs::path missing = dir / "not installed";
    EXPECT_EQ(test::launcherError([&] { applyOptions(missing, object({{"fov", "90"}})); }), kOptionsRefused);
    EXPECT_FALSE(fs::exists(missing));
}

// ---- replays ---------------------------------------------------------------------------------------

TEST_F(GameFolder, TheListingIsTheThirtyGreatestOfTheGivenPlayersReplays) {
    for (int i = 1; i <= 45; ++i)
        test::writeFile(
            game / "kv-replays" /
                ("Player-2026-01-" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".json"),
            "{}");
    for (const char* other : {"Player_01-2026-01-50.json", "Player-2026-01-99.txt", "player-2026-01-98.json",
                              "Other-2026-01-97.json"})
        test::writeFile(game / "kv-replays" / other, "{}");

    auto listing = replayListing(game, "Player");
    ASSERT_EQ(listing.size(), 30u);
    EXPECT_EQ(listing.front(), "Player-2026-01-45.json");
    EXPECT_EQ(listing.back(), "Player-2026-01-16.json");
    EXPECT_TRUE(std::is_sorted(listing.rbegin(), listing.rend()));

    // Any of the 45 can be read, not only the listed ones; other players' files cannot.
    EXPECT_EQ(readReplay(game, "Player", "Player-2026-01-01.json"), Json::object());
    EXPECT_EQ(test::launcherError([&] { readReplay(game, "Player", "Player_01-2026-01-50.json"); }),
              kReplayNotFound);
    EXPECT_EQ(test::launcherError([&] { readReplay(game, "Player", "../Player-2026-01-01.json"); }),
              kReplayNotFound);
    EXPECT_TRUE(replayListing(dir / "elsewhere", "Player").empty());
}

TEST_F(GameFolder, AReplayIsReadUpToTheSizeLimitAndOnlyAsARegularJsonFile) {
    auto replay = [&](const std::string& name, size_t size) {
        test::writeFile(game / "kv-replays" / name, "\"" + std::string(size - 2, 'r') + "\"");
    };
    replay("P-limit.json", 2'999'999);
    replay("P-over.json", 3'000'000);
    EXPECT_EQ(readReplay(game, "P", "P-limit.json").get<std::string>().size(), 2'999'997u);
    EXPECT_EQ(test::launcherError([&] { readReplay(game, "P", "P-over.json"); }), kReplayUnreadable);

    fs::create_directories(game / "kv-replays/P-folder.json");
    fs::create_symlink(game / "kv-replays/P-limit.json", game / "kv-replays/P-link.json");
    test::writeFile(game / "kv-replays/P-broken.json", "{\"frames\": [");
    for (const char* name : {"P-folder.json", "P-link.json", "P-broken.json"})
        EXPECT_EQ(test::launcherError([&] { readReplay(game, "P", name); }), kReplayUnreadable) << name;
}

// ---- log scan --------------------------------------------------------------------------------------

TEST(LogScan, ASmallLogIsReadWholeAndPatternsComeInTheTablesOrder) {
    test::TempDir dir;
    std::string log = "[main] opengl renderer missing\n" + std::string(10 * 1024, '.') +
                      "java.lang.OutOfMemoryError: JAVA HEAP SPACE\n\xff\xfe zipexception\n";
    test::writeFile(dir / "launch.log", log);
    EXPECT_EQ(scanLog(dir / "launch.log"),
              (std::vector<std::string>{"OutOfMemoryError", "Java heap space", "ZipException", "OpenGL"}));
    EXPECT_TRUE(scanLog(dir / "missing.log").empty());
    test::writeFile(dir / "quiet.log", "all good\n");
    EXPECT_TRUE(scanLog(dir / "quiet.log").empty());
}

TEST(LogScan, ALargeLogIsScannedOnlyInItsLast96KiB) {
    test::TempDir dir;
    const size_t size = 1024 * 1024;
    std::string log(size, '.');
    auto put = [&](size_t at, const std::string& text) { log.replace(at, text.size(), text); };
    put(0, "GLFW error 65542");                    // far before the edge
    put(size - kLogTail - 20, "Failed to verify"); // ends just before the edge
    put(size - kLogTail - 3, "Corrupt");           // straddles it: only "rupt" is inside
    put(size - kLogTail, "MixinApplyError");       // starts right at it
    put(size - 30, "No space left on device");
    test::writeFile(dir / "launch.log", log);
    EXPECT_EQ(scanLog(dir / "launch.log"), (std::vector<std::string>{"No space left", "MixinApplyError"}));
}

// ---- overlay and video -----------------------------------------------------------------------------

TEST_F(GameFolder, OverlayIsWrittenUpToItsLimitAndOnlyIntoAnExistingGameFolder) {
    Json overlay = {{"fps", true}, {"corner", "top-left"}, {"opacity", 0.8}};
    EXPECT_TRUE(writeOverlay(game, overlay));
    EXPECT_EQ(Json::parse(*readFile(game / "kv-overlay.json")), overlay);

    Json large = {{"note", std::string(40'000 - 11, 'x')}};
    ASSERT_EQ(large.dump().size(), 40'000u);
    EXPECT_FALSE(writeOverlay(game, large));
    EXPECT_EQ(Json::parse(*readFile(game / "kv-overlay.json")), overlay) << "the old settings stay";

    Json limit = {{"note", std::string(kOverlayLimit - 11, 'x')}};
    ASSERT_EQ(limit.dump().size(), kOverlayLimit);
    EXPECT_TRUE(writeOverlay(game, limit));
    EXPECT_FALSE(writeOverlay(dir / "missing", overlay));
    EXPECT_FALSE(fs::exists(dir / "missing"));
}

TEST(VideoExport, OnlyMoreThanAHundredDecodedBytesAreWritten) {
    test::TempDir dir;
    fs::path target = dir / "clip.webm";
    for (const std::string& data : {base64Encode(std::string(100, 'v')), std::string("%%%%"), std::string()})
        EXPECT_EQ(test::launcherError([&] { exportVideo(target, data); }), kNoVideo);
    EXPECT_EQ(test::launcherError([&] { exportVideo(std::nullopt, base64Encode(std::string(500, 'v'))); }),
              kNoVideo);
    EXPECT_FALSE(fs::exists(target));
    std::string video(101, '\0');
    video[0] = '\x1a';
    exportVideo(target, base64Encode(video));
    EXPECT_EQ(readFile(target), video);
}

// ---- library move ----------------------------------------------------------------------------------

namespace {

struct LibraryFixture : testing::Test {
    test::TempDir dir;
    fs::path library = dir / "Instances";
    fs::path instance = library / "kavrelgames-belqar";
    fs::path location = dir / "library-location";
    std::vector<fs::path> trashed;

    void SetUp() override {
        test::writeFile(instance / "mmc-pack.json", "{}");
        test::writeFile(instance / ".minecraft/mods/orvanta.jar", std::string(70'000, 'j'));
        test::writeFile(instance / ".minecraft/saves/World/level.dat", "level");
        fs::create_symlink("mods/orvanta.jar", instance / ".minecraft/linked.jar");
    }
    LibraryMove move(std::function<void(const fs::path&)> copied = {}) {
        return {library, instance, location,
                [this](const fs::path& item) {
                    trashed.push_back(item);
                    fs::remove_all(item);
                },
                std::move(copied)};
    }
    bool nothingChanged(const fs::path& target) const {
        return !fs::exists(fs::symlink_status(target)) && !fs::exists(location) && trashed.empty() &&
               fs::exists(instance / "mmc-pack.json");
    }
};

} // namespace

TEST_F(LibraryFixture, TheInstanceIsCopiedCheckedRecordedAndTrashed) {
    fs::create_directories(dir / "disk");
    fs::create_symlink(dir / "disk", dir / "disk link");
    fs::path target = libraryTarget(dir / "disk link");
    EXPECT_EQ(target, fs::canonical(dir / "disk") / "Kavrel Games Library");

    moveLibrary(move(), target);
    fs::path copy = target / "kavrelgames-belqar";
    EXPECT_EQ(readFile(copy / ".minecraft/mods/orvanta.jar"), std::string(70'000, 'j'));
    EXPECT_EQ(readFile(copy / ".minecraft/saves/World/level.dat"), "level");
    EXPECT_EQ(fs::read_symlink(copy / ".minecraft/linked.jar"), "mods/orvanta.jar");
    EXPECT_EQ(readFile(location), target.string()) << "no line feed";
    EXPECT_EQ(trashed, std::vector<fs::path>{instance});
}

TEST_F(LibraryFixture, ATargetThatExistsLiesInsideTheLibraryOrHoldsAColonIsRefusedBeforeAnythingIsMade) {
    fs::create_directories(dir / "taken/Kavrel Games Library");
    fs::create_directories(dir / "a:b");
    for (const fs::path& target :
         {dir / "taken/Kavrel Games Library", library / "Kavrel Games Library",
          instance / ".minecraft/Kavrel Games Library", dir / "a:b/Kavrel Games Library"}) {
        EXPECT_EQ(test::launcherError([&] { moveLibrary(move(), target); }), kChooseEmptyFolder) << target;
        if (target.parent_path() != dir / "taken") {
            EXPECT_TRUE(nothingChanged(target)) << target;
        }
    }
    EXPECT_EQ(test::launcherError([&] { moveLibrary(move(), std::nullopt); }), kChooseEmptyFolder);
    // A library reached through a link is the same library.
    fs::create_symlink(library, dir / "library link");
    fs::path throughLink = libraryTarget(dir / "library link");
    EXPECT_EQ(test::launcherError([&] { moveLibrary(move(), throughLink); }), kChooseEmptyFolder);
    EXPECT_TRUE(nothingChanged(library / "Kavrel Games Library"));
    // A sibling whose name merely begins like the library is not inside it.
    fs::create_directories(dir / "Instances2");
    EXPECT_NO_THROW(moveLibrary(move(), dir / "Instances2/Kavrel Games Library"));
}

TEST_F(LibraryFixture, ACopyThatChangedBeforeItsCheckFailsAndTheOldLibraryStaysInUse) {
    fs::create_directories(dir / "disk");
    fs::path target = dir / "disk/Kavrel Games Library";
    auto tamper = [](const fs::path& copy) {
        test::writeFile(copy / ".minecraft/saves/World/level.dat", "LEVEL");
    };
    EXPECT_EQ(test::launcherError([&] { moveLibrary(move(tamper), target); }), kCopyCheckFailed);
    EXPECT_FALSE(fs::exists(location));
    EXPECT_TRUE(trashed.empty());
    EXPECT_EQ(readFile(instance / ".minecraft/saves/World/level.dat"), "level");
    EXPECT_TRUE(fs::exists(target / "kavrelgames-belqar")) << "the copy is left for the player";
}
