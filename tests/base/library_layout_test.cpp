#include "base/library_layout.h"
#include "desk/server_activity.h"
#include "support/test_paths.h"

#include <gtest/gtest.h>

using namespace kavrel;

TEST(LibraryFolder, UsesAMovedLibraryOnlyWhenNamedExactly) {
    test::TempDir dir;
    fs::path storage = dir / "Kavrel Games";
    fs::path location = storage / "library-location";
    fs::path fallback = storage / "Instances";
    EXPECT_EQ(libraryFolder(storage, location), fallback) << "no file";
    struct Case {
        std::string text;
        fs::path expected;
    };
    const Case cases[] = {
        {"/Volumes/Disk/Kavrel Games Library", "/Volumes/Disk/Kavrel Games Library"},
        {"/Volumes/Disk/Kavrel Games Library\n", fallback},
        {"Volumes/Disk/Kavrel Games Library", fallback},
        {" /Volumes/Disk/Kavrel Games Library", fallback},
        {"/Volumes/Disk/Other Library", fallback},
        {"/Kavrel Games Library", "/Kavrel Games Library"},
        {"", fallback},
    };
    for (const auto& c : cases) {
        test::writeFile(location, c.text);
        EXPECT_EQ(libraryFolder(storage, location), c.expected) << '"' << c.text << '"';
    }
}

TEST(LibraryFolder, InstanceAndGameFolders) {
    test::TempDir dir;
    fs::path instance = instanceFolder(dir.path(), GamePack{"belqar", "Belqar"});
    EXPECT_EQ(instance, dir / "kavrelgames-belqar");
    EXPECT_EQ(gameFolder(instance), instance / ".minecraft") << "neither exists";
    fs::create_directories(instance / "minecraft");
    EXPECT_EQ(gameFolder(instance), instance / "minecraft");
    fs::create_directories(instance / ".minecraft");
    EXPECT_EQ(gameFolder(instance), instance / ".minecraft") << "both exist";
    EXPECT_FALSE(isInstalled(instance));
    test::writeFile(instance / "mmc-pack.json", "{}");
    EXPECT_TRUE(isInstalled(instance));
}

TEST(ServerActivity, ReadsKnownServersAndSkipsTheRest) {
    test::TempDir dir;
    fs::path ledger = dir / "server-activity.properties";
    EXPECT_TRUE(serverActivity(ledger).empty()) << "missing ledger";
    using Activity = std::map<std::string, std::int64_t>;
    struct Case {
        std::string text;
        Activity expected;
    };
    const Case cases[] = {
        {"moscow=120", {{"Orvanta · Москва", 120}}},
        {"moscow=0\nasia=abc\ntokyo=50\neurope=-4", {}},
        {"asia=30\r\nmoscow=60\r\neurope=7\r\n", {{"Orvanta · Азия", 30}, {"Orvanta · Москва", 60}, {"Orvanta · Архив", 7}}},
        {"asia=1\rmoscow=2\vasia=3\f", {{"Orvanta · Азия", 3}, {"Orvanta · Москва", 2}}},
        {"moscow=5=6\nmoscow =5\n=5\nmoscow=\nasia=+9", {{"Orvanta · Азия", 9}}},
        {"moscow=99999999999999999999", {}},
        {"moscow=120\nкириллица=1", {}}, // not ASCII: unreadable as a whole
    };
    for (const auto& c : cases) {
        test::writeFile(ledger, c.text);
        EXPECT_EQ(serverActivity(ledger), c.expected) << c.text;
    }
}
