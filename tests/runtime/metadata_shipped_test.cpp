// Invariants of the metadata documents the application ships in resources/Runtime.
#include "core/crypto.h"
#include "runtime/download_plan.h"
#include "runtime/metadata.h"
#include "support/test_paths.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <set>

using namespace kavrel;

namespace {

class ShippedMetadata : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        fs::path resources = test::sourceDir() / "resources";
        minecraft_ = new Components(readComponent(resources, "minecraft"));
        lwjgl_ = new Components(readComponent(resources, "lwjgl"));
        forge_ = new Components(readComponent(resources, "forge"));
    }
    static void TearDownTestSuite() {
        delete minecraft_;
        delete lwjgl_;
        delete forge_;
    }
    const Components& minecraft() const { return *minecraft_; }
    const Components& lwjgl() const { return *lwjgl_; }
    const Components& forge() const { return *forge_; }

    static bool hasPath(const std::vector<Library>& libraries, const std::string& path) {
        for (const auto& library : libraries)
            if (library.path() == path) return true;
        return false;
    }

  private:
    static inline Components* minecraft_ = nullptr;
    static inline Components* lwjgl_ = nullptr;
    static inline Components* forge_ = nullptr;
};

} // namespace

TEST_F(ShippedMetadata, EveryEntryHasAPathAndAVerifiableArtifact) {
    struct List {
        const char* what;
        std::vector<Library> libraries;
    };
    const List lists[] = {{"minecraft libraries", minecraft().libraries},
                          {"minecraft mainJar", {*minecraft().mainJar}},
                          {"lwjgl libraries", lwjgl().libraries},
                          {"forge libraries", forge().libraries},
                          {"forge mavenFiles", forge().mavenFiles.value_or(std::vector<Library>{})}};
    for (const auto& list : lists) {
        EXPECT_FALSE(list.libraries.empty()) << list.what;
        for (const auto& library : list.libraries) {
            SCOPED_TRACE(std::string(list.what) + ": " + library.name);
            EXPECT_TRUE(mavenPath(library.name));
            ASSERT_TRUE(library.downloads.artifact);
            const Artifact& artifact = *library.downloads.artifact;
            EXPECT_TRUE(isLowerHex(artifact.sha1, 40)) << artifact.sha1;
            EXPECT_GT(artifact.size.value_or(0), 0);
            EXPECT_EQ(artifact.url.rfind("https://", 0), 0u) << artifact.url;
        }
    }
}

TEST_F(ShippedMetadata, MinecraftHasTheClientJarAndAssetIndexOf1201) {
    ASSERT_TRUE(minecraft().mainJar);
    ASSERT_TRUE(minecraft().mainJar->downloads.artifact);
    EXPECT_EQ(minecraft().mainJar->path(), "com/mojang/minecraft/1.20.1/minecraft-1.20.1-client.jar");
    EXPECT_EQ(minecraft().mainJar->downloads.artifact->sha1, "0c3ec587af28e5a785c0b4a7b8a30f9a8f78f838");
    EXPECT_EQ(minecraft().mainJar->downloads.artifact->size, 23028853);
    ASSERT_TRUE(minecraft().assetIndex);
    EXPECT_EQ(minecraft().assetIndex->id, "5");
    EXPECT_EQ(minecraft().assetIndex->sha1, "0c8375b5fa13127620776dbb498a4cbcc833f2f4");
    EXPECT_EQ(minecraft().assetIndex->size, 413067);
    EXPECT_FALSE(minecraft().mavenFiles);
}

TEST_F(ShippedMetadata, ForgeMavenFilesHoldTheInstallerAndTheClientMappings) {
    ASSERT_TRUE(forge().mavenFiles);
    EXPECT_TRUE(hasPath(*forge().mavenFiles,
                        "net/minecraftforge/forge/1.20.1-47.4.28/forge-1.20.1-47.4.28-installer.jar"));
    // The installer profile's MOJMAPS input, which its processors would otherwise download.
    EXPECT_TRUE(
        hasPath(*forge().mavenFiles,
                "net/minecraft/client/1.20.1-20230612.114412/client-1.20.1-20230612.114412-mappings.txt"));
    // Forge's libraries are put on the class path unfiltered, so none may be for another system.
    for (const auto& library : forge().libraries)
        EXPECT_TRUE(library.applies(kLauncherPlatform)) << library.name;
}

TEST_F(ShippedMetadata, LwjglAndItsMacOSNativesStandOnceOnTheClassPath) {
    auto classPath = classLibraries(minecraft(), lwjgl(), &forge());
    std::map<std::string, int> count;
    for (const auto& library : classPath)
        ++count[library.path()];
    for (const char* module : {"lwjgl", "lwjgl-glfw", "lwjgl-jemalloc", "lwjgl-openal", "lwjgl-opengl",
                               "lwjgl-stb", "lwjgl-tinyfd"}) {
        std::string base = std::string("org/lwjgl/") + module + "/3.3.1/" + module + "-3.3.1";
        EXPECT_EQ(count[base + ".jar"], 1) << module;
        EXPECT_EQ(count[base + "-natives-macos.jar"], 1) << module;
    }
    for (const auto& [path, n] : count) {
        EXPECT_EQ(n, 1) << path;
        EXPECT_EQ(path.find("natives-windows"), std::string::npos) << path;
        EXPECT_EQ(path.find("natives-linux"), std::string::npos) << path;
    }
}

TEST_F(ShippedMetadata, APreparationPlanFetchesEveryFileOnceUnderOnePath) {
    for (const Components* forge : {&this->forge(), static_cast<const Components*>(nullptr)}) {
        SCOPED_TRACE(forge ? "with Forge" : "plain");
        auto plan = planRuntimeDownloads(minecraft(), lwjgl(), forge, "/prism", "https://meta.example");
        std::set<std::string> paths;
        std::map<std::string, std::string> pathBySha1;
        for (const auto& download : plan) {
            EXPECT_TRUE(paths.insert(download.path).second) << "twice: " << download.path;
            auto [known, fresh] = pathBySha1.emplace(download.artifact.sha1, download.path);
            EXPECT_TRUE(fresh) << download.path << " is the same file as " << known->second;
        }
        EXPECT_TRUE(paths.count("versions/1.20.1/1.20.1.jar"));
        EXPECT_TRUE(paths.count("assets/indexes/5.json"));
        EXPECT_EQ(paths.count(
                      "libraries/net/minecraftforge/forge/1.20.1-47.4.28/forge-1.20.1-47.4.28-installer.jar"),
                  forge ? 1u : 0u);
    }
}
