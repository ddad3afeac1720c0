// Forge packs' jars from manifests, patches and downloads; the main mod's tail update; the OptiFine
// import. Releases come from the release builder and are served by a local pack storage.
#include "packs/pack_install.h"
#include "platform/files.h"

#include "core/crypto.h"
#include "core/errors.h"
#include "base/library_layout.h"
#include "packs/pack_download.h"
#include "platform/system.h"
#include "release/release_builder.h"
#include "support/error_text.h"
#include "support/pack_world.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace kavrel;
using test::launcherError;
using test::namesIn;
using test::writeFile;
using testing::ElementsAre;
using testing::IsEmpty;

namespace {

const std::string kOptiFineBytes = "the OptiFine jar the player downloaded";
const std::string kForgeInstance = R"({"components":[{"uid":"net.minecraft","version":"1.20.1"},)"
                                   R"({"uid":"net.minecraftforge","version":"47.4.28"}],"formatVersion":1})";

std::string contents(const fs::path& file) {
    return readFileOrThrow(file);
}

// The inode and modification time: what changes when a file is written or replaced.
std::pair<ino_t, std::int64_t> identity(const fs::path& file) {
    struct stat info {};
    EXPECT_EQ(::stat(file.c_str(), &info), 0) << file;
    return {info.st_ino,
            static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec};
}

class PackInstall : public testing::Test, public test::PackWorld {
  protected:
    release::SyntheticInputs inputs;
    const GamePack pelkm{"pelk-m", "PELK M"};
    const GamePack dravik{"dravik", "Dravik"};
    const GamePack belqar{"belqar", "Belqar"};

    void SetUp() override {
        inputs = release::writeSyntheticInputs(home / "inputs");
        release::buildMainRelease(inputs.main, runtime, store);
        for (const auto& forge : inputs.forge) {
            release::buildPatch(forge.patch, runtime);
            release::buildManifest({forge.patch.game, forge.patch.storageJar, forge.customNpcs}, runtime,
                                   store);
        }
        writeFile(runtime / "pelkm-forge.json", kForgeInstance);
        settings.optiFineSha256 = sha256Hex(kOptiFineBytes);
        start();
    }

    const release::SyntheticInputs::Forge& forge(const std::string& game) const {
        for (const auto& entry : inputs.forge)
            if (entry.patch.game == game) return entry;
        throw std::logic_error("no synthetic pack " + game);
    }
    fs::path mods(const GamePack& pack) const { return gameFolder(launcher->locations().instance(pack)) / "mods"; }
    // The storage name the shipped manifest gives a jar of a Forge pack.
    std::string storedName(const std::string& game, const std::string& jar) const {
        return Json::parse(contents(runtime / (game + ".json")))[jar]["name"];
    }
    std::string releasePatchName() const {
        return Json::parse(contents(runtime / "pack.json"))["patch"]["name"];
    }
    void place(const GamePack& pack, const std::string& jar, const fs::path& from) {
        writeFile(mods(pack) / jar, contents(from));
    }
};

} // namespace

TEST_F(PackInstall, AnEmptyForgePackGetsBothJarsFromTheStorageAndTheRebuiltClient) {
    writeFile(userDownloads() / kOptiFineJar, kOptiFineBytes);
    for (const auto& [pack, game] : {std::pair{pelkm, "pelkm"}, std::pair{dravik, "dravik"}}) {
        SCOPED_TRACE(pack.name);
        launcher->packOperations().installForgePack(pack);

        const auto& files = forge(game);
        EXPECT_EQ(contents(mods(pack) / kClientBaseJar), contents(files.patch.newJar));
        EXPECT_EQ(contents(mods(pack) / kCustomNpcsJar), contents(files.customNpcs));
        EXPECT_EQ(contents(mods(pack) / kOptiFineJar), kOptiFineBytes);
        EXPECT_THAT(namesIn(mods(pack)), ElementsAre(kCustomNpcsJar, kOptiFineJar, kClientBaseJar));
        EXPECT_EQ(contents(launcher->locations().instance(pack) / "mmc-pack.json"), kForgeInstance);
        EXPECT_EQ(storageRequests(storedName(game, kClientBaseJar)), 1u);
        EXPECT_EQ(storageRequests(storedName(game, kCustomNpcsJar)), 1u);
        // The downloaded storage files were only the means; they are gone once the jars are in place.
        EXPECT_THAT(namesIn(packDownloads()), IsEmpty());
    }
    auto messages = progressMessages();
    EXPECT_THAT(messages, testing::Contains("Загружаем PELK M…"));
    EXPECT_THAT(messages, testing::Contains("Загружаем Dravik…"));
    EXPECT_THAT(messages, testing::Contains("Обновляем список серверов…"));
}

TEST_F(PackInstall, AKnownClientBaseIsPatchedFromItselfWithoutAnyDownload) {
    const auto& files = forge("pelkm");
    place(pelkm, kCustomNpcsJar, files.customNpcs);
    // An older release (a key of the patch's sources, with its own start) and the storage file itself
    // (the patch's default offset): both rebuild to the release.
    for (const fs::path& base : {files.patch.sources.at(0), files.patch.storageJar}) {
        SCOPED_TRACE(base.string());
        place(pelkm, kClientBaseJar, base);
        launcher->packOperations().installForgePack(pelkm);
        EXPECT_EQ(contents(mods(pelkm) / kClientBaseJar), contents(files.patch.newJar));
        EXPECT_THAT(namesIn(mods(pelkm)), ElementsAre(kCustomNpcsJar, kClientBaseJar));
    }
    EXPECT_EQ(allStorageRequests(), 0u);
}

TEST_F(PackInstall, CurrentJarsStayAsTheyAreAndOnlyOptiFineAndTheDescriptionAreRefreshed) {
    const auto& files = forge("dravik");
    place(dravik, kClientBaseJar, files.patch.newJar);
    place(dravik, kCustomNpcsJar, files.customNpcs);
    writeFile(launcher->locations().instance(dravik) / "mmc-pack.json", "an old description");
    // The main pack's own OptiFine copy is taken when the player's Downloads have none.
    writeFile(mods(belqar) / kOptiFineJar, kOptiFineBytes);
    const auto client = identity(mods(dravik) / kClientBaseJar);
    const auto npcs = identity(mods(dravik) / kCustomNpcsJar);

    launcher->packOperations().installForgePack(dravik);

    EXPECT_EQ(allStorageRequests(), 0u);
    EXPECT_EQ(identity(mods(dravik) / kClientBaseJar), client);
    EXPECT_EQ(identity(mods(dravik) / kCustomNpcsJar), npcs);
    EXPECT_EQ(contents(mods(dravik) / kOptiFineJar), kOptiFineBytes);
    EXPECT_EQ(contents(launcher->locations().instance(dravik) / "mmc-pack.json"), kForgeInstance);
}

TEST_F(PackInstall, AStaleCustomNpcsIsDownloadedAgainAndTheDownloadRemoved) {
    const auto& files = forge("pelkm");
    place(pelkm, kClientBaseJar, files.patch.newJar);
    writeFile(mods(pelkm) / kCustomNpcsJar, "an edited CustomNPCs");
    // A wrong OptiFine in the main pack is never copied.
    writeFile(mods(belqar) / kOptiFineJar, "not OptiFine");

    launcher->packOperations().installForgePack(pelkm);

    EXPECT_EQ(contents(mods(pelkm) / kCustomNpcsJar), contents(files.customNpcs));
    EXPECT_EQ(storageRequests(storedName("pelkm", kCustomNpcsJar)), 1u);
    EXPECT_EQ(storageRequests(storedName("pelkm", kClientBaseJar)), 0u);
    EXPECT_THAT(namesIn(mods(pelkm)), ElementsAre(kCustomNpcsJar, kClientBaseJar));
    EXPECT_THAT(namesIn(packDownloads()), IsEmpty());
}

TEST_F(PackInstall, AFailedRebuildOrDownloadLeavesTheInstalledJarAsItWas) {
    const auto& files = forge("pelkm");
    place(pelkm, kCustomNpcsJar, files.customNpcs);
    const std::string tailPiece = contents(DravikPatch::tailFile(runtime, "pelkm"));
    std::string damagedTail = tailPiece;
    damagedTail[damagedTail.size() / 2] ^= 0x55;
    std::string damagedStorage = contents(files.patch.storageJar);
    damagedStorage[damagedStorage.size() / 2] ^= 0x55;

    struct Case {
        const char* name;
        std::string installed;
        std::function<void()> fault;
        std::string message;
    };
    const std::vector<Case> cases{
        {"a damaged patch piece", contents(files.patch.sources.at(0)),
         [&] { writeFile(DravikPatch::tailFile(runtime, "pelkm"), damagedTail); }, "Повреждён файл PELK M."},
        {"a damaged storage file", "an unknown clientbase",
         [&] { serveInstead(storedName("pelkm", kClientBaseJar), damagedStorage); }, kPackChecksumMismatch},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        writeFile(mods(pelkm) / kClientBaseJar, test.installed);
        test.fault();
        EXPECT_EQ(launcherError([&] { launcher->packOperations().installForgePack(pelkm); }), test.message);
        EXPECT_EQ(contents(mods(pelkm) / kClientBaseJar), test.installed);
        EXPECT_THAT(namesIn(mods(pelkm)), ElementsAre(kCustomNpcsJar, kClientBaseJar));
        writeFile(DravikPatch::tailFile(runtime, "pelkm"), tailPiece);
    }
}

TEST_F(PackInstall, AManifestWithoutAJarEntryNamesThePack) {
    Json manifest = Json::parse(contents(runtime / "dravik.json"));
    manifest.erase(kCustomNpcsJar);
    writeFile(runtime / "dravik.json", manifest.dump());
    EXPECT_EQ(launcherError([&] { launcher->packOperations().installForgePack(dravik); }), "Нет описания файла Dravik.");
}

class UpdatePack : public PackInstall {
  protected:
    fs::path jar() const { return mods(belqar) / "Orvanta.jar"; }
};

TEST_F(UpdatePack, TheBaseAndACompatibleJarBecomeTheReleaseByPrefixAndTail) {
    for (const fs::path& installed : {inputs.main.oldJar, inputs.main.compatibleJars.at(0)}) {
        SCOPED_TRACE(installed.string());
        writeFile(jar(), contents(installed));
        launcher->packOperations().updatePack(belqar);
        EXPECT_EQ(contents(jar()), contents(inputs.main.newJar));
        EXPECT_THAT(namesIn(mods(belqar)), ElementsAre("Orvanta.jar"));
        EXPECT_THAT(namesIn(packDownloads()), IsEmpty());
    }
    EXPECT_EQ(storageRequests(releasePatchName()), 2u);
    EXPECT_THAT(progressMessages(), testing::Contains("Обновляем Orvanta…"));
}

TEST_F(UpdatePack, ACurrentJarIsLeftAloneAndAnUnknownOneRefusedBothWithoutDownloads) {
    writeFile(jar(), contents(inputs.main.newJar));
    const auto before = identity(jar());
    launcher->packOperations().updatePack(belqar);
    EXPECT_EQ(identity(jar()), before);

    writeFile(jar(), "a jar of another version");
    EXPECT_EQ(launcherError([&] { launcher->packOperations().updatePack(belqar); }), kOrvantaVersionMismatch);
    EXPECT_EQ(contents(jar()), "a jar of another version");
    EXPECT_EQ(allStorageRequests(), 0u);

    fs::remove(jar());
    EXPECT_THROW(launcher->packOperations().updatePack(belqar), PlatformError);
}

TEST_F(UpdatePack, AFailedUpdateLeavesTheJarByteIdentical) {
    const std::string installed = contents(inputs.main.oldJar);
    const std::string patchName = releasePatchName();
    const Json release = Json::parse(contents(runtime / "pack.json"));
    std::string damagedTail = contents(store / patchName);
    damagedTail[0] ^= 0x55;
    Json shortPrefix = release;
    shortPrefix["prefixBytes"] = release["prefixBytes"].get<std::uint64_t>() - 1;

    struct Case {
        const char* name;
        std::function<void()> fault;
        std::string message;
    };
    const std::vector<Case> cases{
        {"a damaged tail", [&] { serveInstead(patchName, damagedTail); }, kPackChecksumMismatch},
        {"no tail in the storage",
         [&] { server.fail(kStorageHost, "/kavrelgames/packs-private/" + patchName, 404); },
         packIncompleteMessage(0, release["patch"]["bytes"].get<std::uint64_t>())},
        {"a manifest whose prefix does not fit its tail",
         [&] {
             serveInstead(patchName, contents(store / patchName));
             writeFile(runtime / "pack.json", shortPrefix.dump());
         },
         kOrvantaCheckFailed},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        writeFile(jar(), installed);
        test.fault();
        EXPECT_EQ(launcherError([&] { launcher->packOperations().updatePack(belqar); }), test.message);
        EXPECT_EQ(contents(jar()), installed);
        EXPECT_THAT(namesIn(mods(belqar)), ElementsAre("Orvanta.jar"));
    }
}

TEST(ClientGraphicsMod, IsTakenInOnlyWhenEverythingFitsAndNeverFails) {
    const std::string good = kOptiFineBytes;
    const std::string expected = sha256Hex(good);
    struct Case {
        const char* name;
        std::optional<std::string> downloaded; // the jar in the Downloads folder
        std::optional<std::string> present;    // an OptiFine jar already in mods
        bool hasDownloads = true;
        bool hasMods = true;
        std::string digest;
        std::optional<std::string> result; // the OptiFine jar in mods afterwards
    };
    const std::vector<Case> cases{
        {"the right jar", good, {}, true, true, expected, good},
        {"a jar with another digest", std::string("someone's other jar"), {}, true, true, expected, {}},
        {"no jar in Downloads", {}, {}, true, true, expected, {}},
        {"one already in mods", good, std::string("the player's own copy"), true, true, expected,
         std::string("the player's own copy")},
        {"no Downloads folder named", good, {}, false, true, expected, {}},
        {"no mods folder", good, {}, true, false, expected, {}},
        {"no expected digest set", good, {}, true, true, "", {}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        test::TempDir dir;
        const fs::path mods = dir / "mods", downloads = dir / "Downloads";
        createFolders(downloads);
        if (test.hasMods) createFolders(mods);
        if (test.downloaded) writeFile(downloads / kOptiFineJar, *test.downloaded);
        if (test.present) writeFile(mods / kOptiFineJar, *test.present);

        importClientGraphicsMod(mods, test.hasDownloads ? std::optional(downloads) : std::nullopt,
                                test.digest);

        if (test.result) {
            EXPECT_EQ(contents(mods / kOptiFineJar), *test.result);
            EXPECT_THAT(namesIn(mods), ElementsAre(kOptiFineJar));
        } else {
            EXPECT_THAT(namesIn(mods), IsEmpty());
        }
    }
}

TEST(ClientGraphicsMod, TheDownloadsFolderIsTheOneTheUsersFoldersName) {
    test::PackWorld world; // sets HOME into its own folder and restores it afterwards
    EXPECT_EQ(userDownloadsFolder(), world.home / "user/Downloads");
    writeFile(world.home / "user/.config/user-dirs.dirs",
              "# written by xdg-user-dirs-update\nXDG_DOWNLOAD_DIR=\"$HOME/Загрузки\"\n");
    EXPECT_EQ(userDownloadsFolder(), world.home / "user/Загрузки");
}
