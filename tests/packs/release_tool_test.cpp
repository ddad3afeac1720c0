// The release builder and its tool: pack.json, the Forge patches and manifests, the synthetic release.
#include "platform/process_runner.h"
#include "core/crypto.h"
#include "core/errors.h"
#include "platform/files.h"
#include "packs/pack_release.h"
#include "packs/patch_assembly.h"
#include "release/release_builder.h"
#include "support/test_paths.h"

#include <gtest/gtest.h>
#include <set>

using namespace kavrel;
using namespace kavrel::release;

namespace {

std::string pattern(size_t size, unsigned seed) {
    std::string bytes(size, '\0');
    std::uint32_t state = seed * 2654435761u + 7;
    for (char& c : bytes) {
        state = state * 1664525u + 1013904223u;
        c = static_cast<char>(state >> 24);
    }
    return bytes;
}

// Counted here byte by byte, apart from the builder's own comparison.
std::uint64_t sharedPrefix(const std::string& a, const std::string& b) {
    std::uint64_t n = 0;
    while (n < a.size() && n < b.size() && a[n] == b[n])
        ++n;
    return n;
}

std::map<std::string, std::string> filesIn(const fs::path& folder) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(folder))
        files[entry.path().filename().string()] = readFileOrThrow(entry.path());
    return files;
}

// updatePack's rule: the installed jar's first prefixBytes, then the whole tail.
std::string patched(const std::string& installed, const PackRelease& release, const std::string& tail) {
    return installed.substr(0, release.prefixBytes) + tail;
}

class ReleaseBuilder : public testing::Test {
  protected:
    fs::path runtime() const { return dir / "resources/Runtime"; }
    fs::path storage() const { return dir / "storage"; }
    PackRelease decoded() const { return packRelease(dir / "resources"); }

    test::TempDir dir;
};

} // namespace

TEST_F(ReleaseBuilder, PackJsonDescribesTheArchiveAndATailThatRebuildsTheRelease) {
    SyntheticInputs inputs = writeSyntheticInputs(dir / "inputs");
    const MainRelease& main = inputs.main;
    buildMainRelease(main, runtime(), storage());
    PackRelease release = decoded();

    const std::string oldJar = readFileOrThrow(main.oldJar), newJar = readFileOrThrow(main.newJar);
    const std::string compatible = readFileOrThrow(main.compatibleJars.at(0));
    EXPECT_EQ(release.archive.bytes, fs::file_size(main.archive));
    EXPECT_EQ(release.archive.sha256, digest(main.archive));
    EXPECT_EQ(readFileOrThrow(storage() / release.archive.name), readFileOrThrow(main.archive));
    EXPECT_EQ(release.baseJar, "Orvanta.jar");
    EXPECT_EQ(release.baseSHA256, sha256Hex(oldJar));
    EXPECT_EQ(release.releaseSHA256, sha256Hex(newJar));
    EXPECT_EQ(release.compatibleSHA256, std::vector<std::string>{sha256Hex(compatible)});
    EXPECT_EQ(release.prefixBytes, std::min(sharedPrefix(oldJar, newJar), sharedPrefix(compatible, newJar)));

    const std::string tail = readFileOrThrow(storage() / release.patch.name);
    EXPECT_EQ(release.patch.bytes, tail.size());
    EXPECT_EQ(release.patch.sha256, sha256Hex(tail));
    EXPECT_EQ(patched(oldJar, release, tail), newJar);
    EXPECT_EQ(patched(compatible, release, tail), newJar);
}

TEST_F(ReleaseBuilder, PrefixBytesIsTheCommonPrefixOfTheJarsItAccepts) {
    const std::string old = pattern(8000, 1);
    auto changedAt = [&](size_t at) {
        std::string jar = old;
        jar[at] = static_cast<char>(~jar[at]);
        return jar + pattern(300, 2);
    };
    struct Case {
        const char* what;
        std::string newJar;
        std::optional<std::string> compatible;
        std::uint64_t prefix;
    };
    const Case cases[] = {
        {"differs from byte 5000 on", changedAt(5000), std::nullopt, 5000},
        {"a compatible jar differing earlier narrows it", changedAt(5000), changedAt(3000), 3000},
        {"the old jar followed by more", old + "more", std::nullopt, old.size()},
        {"nothing shared", changedAt(0), std::nullopt, 0},
        // The tail keeps at least one byte: a download of nothing is no storage file.
        {"the same jar", old, std::nullopt, old.size() - 1},
        {"a shorter start of the old jar", old.substr(0, 6000), std::nullopt, 5999},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::writeFile(dir / "in/old/Orvanta.jar", old);
        test::writeFile(dir / "in/new/Orvanta.jar", c.newJar);
        test::writeFile(dir / "in/Belqar.zip", "archive");
        MainRelease main{
            dir / "in/Belqar.zip", dir / "in/old/Orvanta.jar", dir / "in/new/Orvanta.jar", {}, {}};
        if (c.compatible) {
            test::writeFile(dir / "in/compatible.jar", *c.compatible);
            main.compatibleJars.push_back(dir / "in/compatible.jar");
        }
        OrderedJson manifest = buildMainRelease(main, runtime(), storage());
        PackRelease release = decoded();
        EXPECT_EQ(release.prefixBytes, c.prefix);
        EXPECT_EQ(readFileOrThrow(storage() / release.patch.name), c.newJar.substr(c.prefix));
        EXPECT_EQ(manifest.contains("compatibleSHA256"), c.compatible.has_value());
        removeQuietly(dir / "in");
    }
}

TEST_F(ReleaseBuilder, RefusesAReleaseTheLauncherCouldNotUse) {
    test::writeFile(dir / "old.jar", pattern(500, 1));
    test::writeFile(dir / "new.jar", pattern(600, 2));
    test::writeFile(dir / "empty.jar", "");
    test::writeFile(dir / "Belqar.zip", "archive");
    struct Case {
        const char* what;
        MainRelease main;
    };
    const Case cases[] = {
        {"a jar name with a folder",
         {dir / "Belqar.zip", dir / "old.jar", dir / "new.jar", {}, "../Orvanta.jar"}},
        {"an empty new jar", {dir / "Belqar.zip", dir / "old.jar", dir / "empty.jar", {}, {}}},
        {"the new jar as a compatible one",
         {dir / "Belqar.zip", dir / "old.jar", dir / "new.jar", {dir / "new.jar"}, {}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_THROW(buildMainRelease(c.main, runtime(), storage()), ReleaseError);
        EXPECT_FALSE(fs::exists(runtime() / "pack.json"));
    }
}

TEST_F(ReleaseBuilder, ForgePatchRebuildsTheNewJarFromEveryKnownBase) {
    SyntheticInputs inputs = writeSyntheticInputs(dir / "inputs");
    const ForgePatch& input = inputs.forge.at(0).patch;
    ASSERT_EQ(input.game, "dravik");
    DravikPatch built = buildPatch(input, runtime());
    DravikPatch patch = DravikPatch::read(runtime(), "dravik");
    EXPECT_EQ(patch.encode(), built.encode());

    const std::string newJar = readFileOrThrow(input.newJar);
    const std::string storageSHA256 = digest(input.storageJar), olderSHA256 = digest(input.sources.at(0));
    EXPECT_EQ(patch.sha256, sha256Hex(newJar));
    EXPECT_EQ(patch.bytes, newJar.size());
    EXPECT_EQ(fs::file_size(DravikPatch::headFile(runtime(), "dravik")) + patch.count +
                  fs::file_size(DravikPatch::tailFile(runtime(), "dravik")),
              patch.bytes);
    // The shared bulk is found, not a short coincidence; the older version holds it elsewhere.
    EXPECT_GT(patch.count, kPatchChunk);
    std::set<std::string> known;
    for (const auto& [sha256, start] : patch.sources)
        known.insert(sha256);
    EXPECT_EQ(known, (std::set<std::string>{storageSHA256, olderSHA256}));
    EXPECT_EQ(patch.sources.at(storageSHA256), patch.offset);
    EXPECT_NE(patch.sources.at(olderSHA256), patch.offset);

    patch.assemble(input.storageJar, dir / "from-storage", runtime(), "dravik");
    patch.assemble(input.sources.at(0), dir / "from-older", runtime(), "dravik",
                   patch.sources.at(olderSHA256));
    EXPECT_EQ(readFileOrThrow(dir / "from-storage"), newJar);
    EXPECT_EQ(readFileOrThrow(dir / "from-older"), newJar);
    // Only the three shipped files; the checks ran elsewhere and left nothing behind.
    EXPECT_EQ(filesIn(runtime()).size(), 3u);
}

TEST_F(ReleaseBuilder, ForgePatchNarrowsTheRunToWhatEverySourceHolds) {
    const std::string middle = pattern(40000, 3);
    const std::string newJar = std::string(100, 'H') + middle + std::string(50, 'T');
    test::writeFile(dir / "new.jar", newJar);
    test::writeFile(dir / "storage.jar", std::string(2, 'x') + middle + std::string(3, 'y'));
    // The older version holds only middle[1000, 31000).
    test::writeFile(dir / "older.jar", std::string(4, 'z') + middle.substr(1000, 30000) + "w");
    DravikPatch patch =
        buildPatch({"pelkm", dir / "storage.jar", dir / "new.jar", {dir / "older.jar"}}, runtime());
    EXPECT_EQ(patch.count, 30000u);
    EXPECT_EQ(patch.offset, 2u + 1000);
    EXPECT_EQ(patch.sources.at(digest(dir / "older.jar")), 4u);
    EXPECT_EQ(readFileOrThrow(DravikPatch::headFile(runtime(), "pelkm")), newJar.substr(0, 1100));
    EXPECT_EQ(readFileOrThrow(DravikPatch::tailFile(runtime(), "pelkm")), newJar.substr(31100));

    // A source without any of the run is refused, and the shipped files stay as they were.
    const auto shipped = filesIn(runtime());
    test::writeFile(dir / "stranger.jar", pattern(40000, 9));
    EXPECT_THROW(
        buildPatch({"pelkm", dir / "storage.jar", dir / "new.jar", {dir / "stranger.jar"}}, runtime()),
        ReleaseError);
    EXPECT_THROW(buildPatch({"clientbase", dir / "storage.jar", dir / "new.jar", {}}, runtime()),
                 ReleaseError);
    EXPECT_EQ(filesIn(runtime()), shipped);
}

TEST_F(ReleaseBuilder, ForgeManifestPairsTheStorageBaseWithItsPatch) {
    SyntheticInputs inputs = writeSyntheticInputs(dir / "inputs");
    const SyntheticInputs::Forge& pelkm = inputs.forge.at(1);
    ASSERT_EQ(pelkm.patch.game, "pelkm");
    // Without the game's patch descriptor there is nothing to pair with.
    EXPECT_THROW(buildManifest({"pelkm", pelkm.patch.storageJar, pelkm.customNpcs}, runtime(), storage()),
                 PlatformError);
    buildPatch(pelkm.patch, runtime());
    // The older version is a known base, but not the one `offset` is for.
    EXPECT_THROW(buildManifest({"pelkm", pelkm.patch.sources.at(0), pelkm.customNpcs}, runtime(), storage()),
                 ReleaseError);
    EXPECT_FALSE(fs::exists(runtime() / "pelkm.json"));

    buildManifest({"pelkm", pelkm.patch.storageJar, pelkm.customNpcs}, runtime(), storage());
    Json manifest = Json::parse(readFileOrThrow(runtime() / "pelkm.json"));
    const std::pair<const char*, fs::path> files[] = {{"clientbase.jar", pelkm.patch.storageJar},
                                                      {"CustomNPCs.jar", pelkm.customNpcs}};
    for (const auto& [name, source] : files) {
        SCOPED_TRACE(name);
        PackFile file = PackFile::decode(manifest.at(name));
        EXPECT_EQ(readFileOrThrow(storage() / file.name), readFileOrThrow(source));
        EXPECT_EQ(file.bytes, fs::file_size(source));
        EXPECT_EQ(file.sha256, digest(source));
    }
}

TEST(SyntheticRelease, IsDeterministicAndIsWhatTheRepositoryShips) {
    test::TempDir first, second;
    buildSyntheticRelease(first / "Runtime", first / "storage");
    buildSyntheticRelease(second / "Runtime", second / "storage");
    EXPECT_EQ(filesIn(first / "storage"), filesIn(second / "storage"));
    const auto runtime = filesIn(first / "Runtime");
    EXPECT_EQ(runtime, filesIn(second / "Runtime"));

    std::set<std::string> names;
    for (const auto& [name, bytes] : runtime) {
        SCOPED_TRACE(name);
        names.insert(name);
        // The committed files are the builder's output, not an edited copy.
        EXPECT_EQ(readFile(test::sourceDir() / "resources/Runtime" / name), bytes);
    }
    EXPECT_EQ(names, (std::set<std::string>{"pack.json", "dravik.json", "pelkm.json", "dravik-patch.json",
                                            "dravik-head.bin", "dravik-tail.bin", "pelkm-patch.json",
                                            "pelkm-head.bin", "pelkm-tail.bin"}));
}

TEST(SyntheticRelease, ItsArchiveIsAZipThatInstallsTheBaseJar) {
    test::TempDir dir;
    buildSyntheticRelease(dir / "resources/Runtime", dir / "storage");
    PackRelease release = packRelease(dir / "resources");
    fs::path archive = dir / "storage" / release.archive.name;
    EXPECT_EQ(run("/usr/bin/unzip", {"-Z1", archive.string()}),
              "Belqar/mmc-pack.json\nBelqar/instance.cfg\nBelqar/minecraft/mods/Orvanta.jar\n");
    // Extraction checks every entry's CRC; the jars inside are ZIPs of their own.
    run("/usr/bin/unzip", {"-qq", archive.string(), "-d", (dir / "unpacked").string()});
    fs::path jar = dir / "unpacked/Belqar/minecraft/mods" / release.baseJar;
    EXPECT_EQ(digest(jar), release.baseSHA256);
    run("/usr/bin/unzip", {"-tqq", jar.string()});
    for (const auto& entry : fs::directory_iterator(dir / "storage"))
        if (entry.path().extension() == ".jar") run("/usr/bin/unzip", {"-tqq", entry.path().string()});
}

TEST(ReleaseTool, WritesWhatTheBuilderWritesAndRefusesBadCommandLines) {
    test::TempDir dir;
    const std::string tool = (test::binaryDir() / "tools/release/kavrel-release").string();
    SyntheticInputs inputs = writeSyntheticInputs(dir / "inputs");
    const MainRelease& main = inputs.main;
    run(tool,
        {"main", "--archive", main.archive.string(), "--old-jar", main.oldJar.string(), "--new-jar",
         main.newJar.string(), "--compatible-jar", main.compatibleJars.at(0).string(), "--base-jar",
         main.baseJar, "--runtime", (dir / "tool").string(), "--storage", (dir / "tool-storage").string()});
    buildMainRelease(main, dir / "library", dir / "library-storage");
    EXPECT_EQ(readFileOrThrow(dir / "tool/pack.json"), readFileOrThrow(dir / "library/pack.json"));
    EXPECT_EQ(filesIn(dir / "tool-storage"), filesIn(dir / "library-storage"));

    const std::vector<std::string> refused[] = {
        {},
        {"unknown"},
        {"main", "--archive", main.archive.string()},
        {"patch", "--game", "dravik", "--game", "pelkm"},
        {"synthetic", "--runtime"},
        {"synthetic", "--runtime", (dir / "x").string(), "--storage", (dir / "y").string(), "--stray", "1"},
    };
    for (const auto& arguments : refused) {
        SCOPED_TRACE(testing::PrintToString(arguments));
        EXPECT_THROW(run(tool, arguments), LauncherError);
    }
    EXPECT_FALSE(fs::exists(dir / "x"));
}
