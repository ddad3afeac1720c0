// Every archive of tests/support/hostile_archives.py against a first install and a repair: each one is
// refused with its sentence, nothing is written anywhere (no file outside staging, no staging left, the
// installed instances and the folder the links point at untouched) and the download is gone.
#include "app/install_repair.h"

#include "platform/files.h"
#include "core/errors.h"
#include "core/json.h"
#include "packs/archive_inspection.h"
#include "platform/files.h"
#include "platform/process_runner.h"
#include "runtime/forge.h"
#include "support/error_text.h"
#include "support/test_paths.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <map>
#include <tuple>

using namespace kavrel;
using test::TempDir;

namespace {

// Low enough that the bombs need not write gigabytes to pass it, far above the good archive.
constexpr long long kTestLimit = 64 << 20;

struct Case {
    std::string name;
    fs::path archive;
    std::string refusal;
};

// The generated archives, made once per run of the test program.
struct Generated {
    TempDir folder;
    fs::path outside = folder / "outside";
    std::vector<Case> cases;
    Generated() {
        fs::create_directories(outside);
        run("/usr/bin/python3", {(test::sourceDir() / "tests/support/hostile_archives.py").string(),
                                 (folder / "archives").string(), outside.string()});
        const Json listing = Json::parse(readFileOrThrow(folder / "archives/cases.json"));
        for (const Json& entry : listing)
            cases.push_back(
                {entry["name"], folder / "archives" / entry["file"].get<std::string>(), entry["refusal"]});
    }
};

const Generated& generated() {
    static Generated instance;
    return instance;
}

std::string expectedMessage(const std::string& refusal) {
    if (refusal == "plain") return kNotPlainArchive;
    if (refusal == "tool") return kToolFailed;
    if (refusal == "unpack") return kUnpackFailed;
    if (refusal == "game") return kOnlyMinecraft1201;
    if (refusal == "syntax") return "syntax error";
    return "no error";
}

// Every entry below `folder` with what a write, a replace or a new link would change: kind, size,
// inode, modification time of files, link target. Folders count by existence only (their times change
// when a staging folder comes and goes beside them).
using Snapshot = std::map<std::string, std::tuple<int, off_t, ino_t, long, std::string>>;
Snapshot snapshot(const fs::path& folder) {
    Snapshot entries;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        struct stat info {};
        ::lstat(entry.path().c_str(), &info);
        const std::string name = entry.path().lexically_relative(folder).string();
        if (S_ISDIR(info.st_mode)) {
            entries[name] = {S_IFDIR, 0, 0, 0, ""};
            continue;
        }
        std::string link = S_ISLNK(info.st_mode) ? fs::read_symlink(entry.path()).string() : "";
        entries[name] = {static_cast<int>(info.st_mode & S_IFMT), info.st_size, info.st_ino,
                         info.st_mtim.tv_sec * 1'000'000'000L + info.st_mtim.tv_nsec, link};
    }
    return entries;
}

class HostileArchives : public testing::Test {
  protected:
    TempDir home;
    const fs::path library = home / "library";
    const fs::path downloads = home / "downloads";
    const GamePack belqar{"belqar", "Belqar"};
    fs::path served;

    void SetUp() override {
        test::writeFile(home / "resources/Runtime/pack.json",
                        readFileOrThrow(test::sourceDir() / "resources/Runtime/pack.json"));
        // A pack the player has installed beside the one at stake.
        test::writeFile(library / "kavrelgames-pelk-m/mmc-pack.json", "{}");
        test::writeFile(library / "kavrelgames-pelk-m/.minecraft/saves/World/level.dat", "a world");
        fs::create_directories(downloads);
    }

    // Installs or repairs from `archive` as the launcher would after downloading it.
    std::string install(const fs::path& archive, bool repair) {
        InstallContext context{library, home / "resources", [](const std::string&, double) {},
                               [&](const PackFile&, const std::string&) {
                                   const fs::path copy = downloads / archive.filename();
                                   fs::copy_file(archive, copy);
                                   return copy;
                               },
                               kTestLimit};
        try {
            return test::launcherError([&] { kavrel::install(context, belqar, repair ? InstallMode::repair : InstallMode::firstInstall); });
        } catch (const Json::exception&) {
            return "syntax error";
        }
    }

    void expectEveryCaseRefused(bool repair) {
        const Generated& world = generated();
        ASSERT_GE(world.cases.size(), 61u);
        size_t refused = 0;
        for (const Case& hostile : world.cases) {
            if (hostile.refusal == "installed") continue;
            SCOPED_TRACE(hostile.name);
            const Snapshot before = snapshot(home.path());
            EXPECT_EQ(install(hostile.archive, repair), expectedMessage(hostile.refusal));
            EXPECT_EQ(snapshot(home.path()), before);
            EXPECT_TRUE(fs::is_empty(world.outside));
            refused += 1;
        }
        EXPECT_GE(refused, 60u);
    }
};

} // namespace

TEST_F(HostileArchives, TheGoodArchiveInstalls) {
    for (const Case& good : generated().cases) {
        if (good.refusal != "installed") continue;
        ASSERT_EQ(install(good.archive, false), "no error");
        EXPECT_EQ(readFileOrThrow(library / "kavrelgames-belqar/.minecraft/mods/a.jar"), "mod a");
        EXPECT_EQ(install(good.archive, true), "no error");
        return;
    }
    FAIL() << "no good archive generated";
}

TEST_F(HostileArchives, AFirstInstallRefusesEveryOne) {
    expectEveryCaseRefused(false);
    EXPECT_FALSE(fs::exists(library / "kavrelgames-belqar"));
}

TEST_F(HostileArchives, ARepairRefusesEveryOne) {
    for (const Case& good : generated().cases) {
        if (good.refusal == "installed") {
            ASSERT_EQ(install(good.archive, false), "no error");
        }
    }
    expectEveryCaseRefused(true);
    EXPECT_EQ(readFileOrThrow(library / "kavrelgames-belqar/.minecraft/mods/a.jar"), "mod a");
}
