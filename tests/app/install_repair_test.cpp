// The main pack's first install and repair from a release archive made with zip and served by a local
// pack storage.
#include "app/install_repair.h"
#include "platform/files.h"

#include "core/errors.h"
#include "base/library_layout.h"
#include "packs/archive_inspection.h"
#include "release/release_builder.h"
#include "runtime/forge.h"
#include "support/error_text.h"
#include "support/pack_world.h"
#include "support/zip_builder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>
#include <map>

using namespace kavrel;
using test::launcherError;
using test::namesIn;
using test::writeFile;
using testing::ElementsAre;
using testing::IsEmpty;

namespace {

const std::string kInstance = R"({"components":[{"uid":"org.lwjgl3","version":"3.3.1"},)"
                              R"({"uid":"net.minecraft","version":"1.20.1"}],"formatVersion":1})";
const std::string kOldOrvanta = "orvanta " + std::string(4096, 'o') + " version 1";
const std::string kNewOrvanta = "orvanta " + std::string(4096, 'o') + " version 2";

std::string contents(const fs::path& file) {
    return readFileOrThrow(file);
}

// Every entry below `folder`: a file's bytes, a link's target after "->", a folder as "/".
std::map<std::string, std::string> tree(const fs::path& folder) {
    std::map<std::string, std::string> entries;
    for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
        const std::string name = it->path().lexically_relative(folder).string();
        if (it->is_symlink())
            entries[name] = "->" + fs::read_symlink(it->path()).string();
        else if (it->is_directory())
            entries[name] = "/";
        else
            entries[name] = contents(it->path());
    }
    return entries;
}

// Inode and modification time of every file below `folder`: what a write or a replace changes.
std::map<std::string, std::pair<ino_t, long>> identities(const fs::path& folder) {
    std::map<std::string, std::pair<ino_t, long>> entries;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        struct stat info {};
        ::lstat(entry.path().c_str(), &info);
        entries[entry.path().lexically_relative(folder).string()] = {
            info.st_ino, info.st_mtim.tv_nsec + info.st_mtim.tv_sec * 1'000'000'000L};
    }
    return entries;
}

class InstallRepair : public testing::Test, public test::PackWorld {
  protected:
    const GamePack belqar{"belqar", "Belqar"};
    // The instance the archive holds, as a folder.
    const fs::path source = home / "source";

    void SetUp() override {
        writeFile(source / "mmc-pack.json", kInstance);
        writeFile(source / "instance.cfg", "InstanceType=OneSix\nname=Belqar\n");
        const fs::path game = source / ".minecraft";
        writeFile(game / "mods/Orvanta.jar", kOldOrvanta);
        writeFile(game / "mods/a.jar", "mod a");
        writeFile(game / "mods/b.jar", "mod b");
        writeFile(game / "mods/extras/c.jar", "mod c");
        writeFile(game / "resourcepacks/Look.zip", "resource pack");
        writeFile(game / "kubejs/startup_scripts/main.js", "console.log('startup')");
        writeFile(game / "defaultconfigs/orvanta-server.toml", "defaults = true");
        writeFile(game / "config/orvanta.toml", "shipped = true");
        writeFile(game / "options.txt", "lang:ru_ru");
        release("Belqar");
    }

    // Zips the source instance under `root` (empty: at the top of the archive), with extra zip options,
    // has the release builder ship and store it, and starts the launcher on that release.
    void release(const std::string& root, const std::vector<std::string>& options = {},
                 const std::function<void(std::string&)>& damage = {}) {
        const fs::path staging = home / "archive-input";
        fs::remove_all(staging);
        fs::remove_all(store);
        const fs::path folder = root.empty() ? staging : staging / root;
        createFolders(folder.parent_path());
        fs::copy(source, folder, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
        const fs::path archive = home / "Belqar.zip";
        fs::remove(archive);
        std::vector<std::string> zipOptions{"-q", "-r"};
        zipOptions.insert(zipOptions.end(), options.begin(), options.end());
        std::vector<std::string> items;
        for (const std::string& name : namesIn(staging))
            items.push_back(name);
        test::zipFolder(staging, archive, zipOptions, items);
        if (damage) {
            std::string bytes = contents(archive);
            damage(bytes);
            writeFile(archive, bytes);
        }
        writeFile(home / "jars/old/Orvanta.jar", kOldOrvanta);
        writeFile(home / "jars/new/Orvanta.jar", kNewOrvanta);
        release::buildMainRelease(
            {archive, home / "jars/old/Orvanta.jar", home / "jars/new/Orvanta.jar", {}, "Orvanta.jar"},
            runtime, store);
        start();
    }

    fs::path library() const { return launcher->locations().instances(); }
    fs::path target() const { return launcher->locations().instance(belqar); }
    fs::path game() const { return gameFolder(target()); }
};

} // namespace

TEST_F(InstallRepair, AFirstInstallMovesTheArchivesInstanceIntoAnEmptyLibrary) {
    // The instance in a folder of the archive, and at the archive's top.
    for (const std::string root : {"Belqar", ""}) {
        SCOPED_TRACE("root \"" + root + "\"");
        fs::remove_all(library());
        release(root);
        launcher->packOperations().install(belqar, InstallMode::firstInstall);

        EXPECT_EQ(tree(target()), tree(source));
        EXPECT_THAT(namesIn(library()), ElementsAre("kavrelgames-belqar"));
        EXPECT_THAT(namesIn(packDownloads()), IsEmpty());
        EXPECT_THAT(progressMessages(), testing::Contains("Устанавливаем Belqar…"));
    }
}

TEST_F(InstallRepair, AFirstInstallNeverTouchesAnExistingInstanceFolder) {
    writeFile(game() / "mods/a.jar", "the player's own a");
    writeFile(game() / "saves/World/level.dat", "a world");
    const auto before = tree(target());

    EXPECT_EQ(launcherError([&] { launcher->packOperations().install(belqar, InstallMode::firstInstall); }), kPackFolderExists);

    EXPECT_EQ(tree(target()), before);
    EXPECT_THAT(namesIn(library()), ElementsAre("kavrelgames-belqar"));
    EXPECT_THAT(namesIn(packDownloads()), IsEmpty());
}

TEST_F(InstallRepair, ARepairRestoresThePacksFilesAndKeepsThePlayers) {
    launcher->packOperations().install(belqar, InstallMode::firstInstall);
    fs::remove(game() / "mods/a.jar");
    fs::remove_all(game() / "kubejs");
    writeFile(game() / "mods/b.jar", "a modified b");
    writeFile(game() / "mods/extra.jar", "a mod the player added");
    writeFile(game() / "options.txt", "lang:en_us");
    writeFile(game() / "config/orvanta.toml", "shipped = false");
    writeFile(game() / "saves/World/level.dat", "a world");
    writeFile(target() / "mmc-pack.json", "{}");

    launcher->packOperations().install(belqar, InstallMode::repair);

    auto expected = tree(source);
    expected[".minecraft/mods/extra.jar"] = "a mod the player added";
    expected[".minecraft/options.txt"] = "lang:en_us";
    expected[".minecraft/config/orvanta.toml"] = "shipped = false";
    expected[".minecraft/saves"] = "/";
    expected[".minecraft/saves/World"] = "/";
    expected[".minecraft/saves/World/level.dat"] = "a world";
    EXPECT_EQ(tree(target()), expected);
    EXPECT_THAT(namesIn(library()), ElementsAre("kavrelgames-belqar"));
    EXPECT_THAT(namesIn(packDownloads()), IsEmpty());
}

TEST_F(InstallRepair, RepairingAnIntactInstanceWritesNoFile) {
    launcher->packOperations().install(belqar, InstallMode::firstInstall);
    auto before = identities(game());

    launcher->packOperations().install(belqar, InstallMode::repair);

    EXPECT_EQ(identities(game()), before);
    EXPECT_EQ(tree(target()), tree(source));
}

TEST_F(InstallRepair, ARepairWritesNothingThroughLinksLeavingTheGameFolder) {
    const fs::path outside = home / "elsewhere";
    struct Case {
        const char* name;
        std::function<void()> link;
    };
    const std::vector<Case> cases{
        {"mods is a link to a folder elsewhere",
         [&] {
             fs::remove_all(game() / "mods");
             fs::create_directory_symlink(outside, game() / "mods");
         }},
        {"a mod is a link to a file elsewhere that does not exist yet",
         [&] {
             fs::remove(game() / "mods/a.jar");
             fs::create_symlink(outside / "a.jar", game() / "mods/a.jar");
         }},
        {"a mod folder is a relative link climbing out",
         [&] {
             fs::remove_all(game() / "mods/extras");
             fs::create_directory_symlink(outside.lexically_relative(game() / "mods"),
                                          game() / "mods/extras");
         }},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        fs::remove_all(target());
        fs::remove_all(outside);
        writeFile(outside / "b.jar", "an older b elsewhere");
        launcher->packOperations().install(belqar, InstallMode::firstInstall);
        test.link();
        fs::remove(game() / "resourcepacks/Look.zip");

        launcher->packOperations().install(belqar, InstallMode::repair);

        EXPECT_EQ(tree(outside), (std::map<std::string, std::string>{{"b.jar", "an older b elsewhere"}}));
        // Inside the game folder the repair still did its work.
        EXPECT_EQ(contents(game() / "resourcepacks/Look.zip"), "resource pack");
    }
}

TEST_F(InstallRepair, AnArchiveThatCannotBeInstalledLeavesNothingBehind) {
    struct Case {
        const char* name;
        std::function<void()> make;
        std::string message;
    };
    const std::vector<Case> cases{
        {"damaged data",
         [&] {
             // Stored entries keep their bytes readable; one flipped byte fails unzip's CRC check.
             release("Belqar", {"-0"},
                     [](std::string& bytes) { bytes[bytes.find("resource pack")] ^= 0x20; });
         },
         kUnpackFailed},
        {"another game version",
         [&] {
             writeFile(source / "mmc-pack.json",
                       R"({"components":[{"uid":"net.minecraft","version":"1.19.2"}],"formatVersion":1})");
             release("Belqar");
         },
         kOnlyMinecraft1201},
        {"a symbolic link",
         [&] {
             writeFile(source / "mmc-pack.json", kInstance);
             fs::create_symlink("a.jar", source / ".minecraft/mods/link.jar");
             release("Belqar", {"-y"});
         },
         kNotPlainArchive},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        test.make();
        EXPECT_EQ(launcherError([&] { launcher->packOperations().install(belqar, InstallMode::firstInstall); }), test.message);
        EXPECT_THAT(namesIn(library()), IsEmpty());
        EXPECT_THAT(namesIn(packDownloads()), IsEmpty());
    }
}

TEST(ResolveLinks, FollowsEveryLinkAlsoWhereTheTailDoesNotExist) {
    test::TempDir dir;
    const fs::path root = fs::canonical(dir.path());
    createFolders(root / "real/inner");
    fs::create_directory_symlink(root / "real", root / "absolute");
    fs::create_directory_symlink("real/inner", root / "relative");
    fs::create_symlink(root / "gone/file", root / "dangling");
    fs::create_symlink("loop-b", root / "loop-a");
    fs::create_symlink("loop-a", root / "loop-b");

    EXPECT_EQ(resolveLinks(root / "absolute/inner/new/file"), root / "real/inner/new/file");
    EXPECT_EQ(resolveLinks(root / "relative/../x"), root / "real/x");
    EXPECT_EQ(resolveLinks(root / "dangling"), root / "gone/file");
    EXPECT_EQ(resolveLinks(root / "real/./inner//"), root / "real/inner");
    EXPECT_EQ(resolveLinks(root / "loop-a/file"), std::nullopt);
}
