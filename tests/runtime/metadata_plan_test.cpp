#include "core/errors.h"
#include "runtime/download_plan.h"
#include "runtime/metadata.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace kavrel;
using testing::ElementsAre;

namespace {

using Rule = Library::Rule;

Library lib(const std::string& name, const std::string& sha1 = "s",
            std::optional<std::vector<Rule>> rules = {}) {
    return Library{name, {Artifact{"https://repo.example/" + name, sha1, 1}}, std::move(rules)};
}
Library withoutArtifact(const std::string& name) {
    return Library{name, {}, std::nullopt};
}
const std::vector<Rule> notOnOsx = {{"allow", std::nullopt}, {"disallow", Rule::Platform{"osx"}}};
const std::vector<Rule> onlyOsx = {{"allow", Rule::Platform{"osx"}}};

Components minecraftDocument(std::vector<Library> libraries) {
    Components minecraft;
    minecraft.libraries = std::move(libraries);
    minecraft.assetIndex = Components::Index{"5", "https://meta.example/5.json", "index-sha1", 413067};
    minecraft.mainJar = lib("com.mojang:minecraft:1.20.1:client", "client-sha1");
    return minecraft;
}

std::vector<std::string> names(const std::vector<Library>& libraries) {
    std::vector<std::string> result;
    for (const auto& library : libraries)
        result.push_back(library.name);
    return result;
}
std::vector<std::string> paths(const std::vector<Download>& plan) {
    std::vector<std::string> result;
    for (const auto& download : plan)
        result.push_back(download.path);
    return result;
}

} // namespace

TEST(ClassLibraries, ForgeUnfilteredThenLwjglAndMinecraftOnMacOS) {
    Components minecraft = minecraftDocument(
        {lib("mc:shared:1"), lib("mc:linux:1", "s", std::vector<Rule>{{"allow", Rule::Platform{"linux"}}}),
         lib("mc:objc:1", "s", onlyOsx), withoutArtifact("mc:none:1")});
    Components lwjgl;
    lwjgl.libraries = {lib("org.lwjgl:lwjgl:3.3.1"),
                       lib("org.lwjgl:lwjgl:3.3.1:natives-windows", "s", notOnOsx)};
    Components forge;
    forge.libraries = {lib("forge:notosx:1", "s", notOnOsx), lib("mc:shared:1")};
    forge.mavenFiles = std::vector<Library>{lib("forge:installer:1")};

    EXPECT_THAT(
        names(classLibraries(minecraft, lwjgl, &forge)),
        ElementsAre("forge:notosx:1", "mc:shared:1", "org.lwjgl:lwjgl:3.3.1", "mc:shared:1", "mc:objc:1"));
    EXPECT_THAT(names(classLibraries(minecraft, lwjgl, nullptr)),
                ElementsAre("org.lwjgl:lwjgl:3.3.1", "mc:shared:1", "mc:objc:1"));
}

TEST(RuntimeDownloads, PlansEachPathOnceWithMavenFilesFirstAndTheFixedFilesLast) {
    Components minecraft =
        minecraftDocument({lib("mc:shared:1", "from-minecraft"), lib("mc:notosx:1", "s", notOnOsx),
                           withoutArtifact("mc:none:1")});
    Components lwjgl;
    lwjgl.libraries = {lib("org.lwjgl:lwjgl:3.3.1")};
    Components forge;
    forge.libraries = {lib("forge:notosx:1", "s", notOnOsx), lib("mc:shared:1", "from-forge")};
    forge.mavenFiles = std::vector<Library>{lib("forge:installer:1"), lib("forge:notosx:1")};
    const fs::path cache = "/prism";

    auto plan = planRuntimeDownloads(minecraft, lwjgl, &forge, cache, "https://meta.example");
    EXPECT_THAT(paths(plan),
                ElementsAre("libraries/forge/installer/1/installer-1.jar",
                            "libraries/forge/notosx/1/notosx-1.jar", "libraries/mc/shared/1/shared-1.jar",
                            "libraries/org/lwjgl/lwjgl/3.3.1/lwjgl-3.3.1.jar", "versions/1.20.1/1.20.1.jar",
                            "versions/1.20.1/1.20.1.json", "assets/indexes/5.json"));
    // The first occurrence wins: Forge's entry of a library Minecraft lists too.
    EXPECT_EQ(plan[2].artifact.sha1, "from-forge");
    EXPECT_EQ(plan[2].cached, cache / "libraries/mc/shared/1/shared-1.jar");

    const Download& client = plan[4];
    EXPECT_EQ(client.artifact.sha1, "client-sha1");
    EXPECT_EQ(client.cached, cache / "libraries/com/mojang/minecraft/1.20.1/minecraft-1.20.1-client.jar");
    const Download& version = plan[5];
    EXPECT_EQ(version.artifact.url,
              "https://meta.example/v1/packages/2a5ae2aba40fb5eaba6f00148809474a619b0b57/1.20.1.json");
    EXPECT_EQ(version.artifact.sha1, "2a5ae2aba40fb5eaba6f00148809474a619b0b57");
    EXPECT_EQ(version.artifact.size, std::nullopt);
    EXPECT_EQ(version.cached, std::nullopt);
    const Download& index = plan[6];
    EXPECT_EQ(index.artifact.url, "https://meta.example/5.json");
    EXPECT_EQ(index.artifact.sha1, "index-sha1");
    EXPECT_EQ(index.artifact.size, 413067);
    EXPECT_EQ(index.cached, cache / "assets/indexes/5.json");

    // Without Forge neither its libraries nor its maven files are fetched.
    EXPECT_THAT(paths(planRuntimeDownloads(minecraft, lwjgl, nullptr, cache, "https://meta.example")),
                ElementsAre("libraries/org/lwjgl/lwjgl/3.3.1/lwjgl-3.3.1.jar",
                            "libraries/mc/shared/1/shared-1.jar", "versions/1.20.1/1.20.1.jar",
                            "versions/1.20.1/1.20.1.json", "assets/indexes/5.json"));
}

TEST(RuntimeDownloads, RefusesMinecraftMetadataWithoutAssetIndexOrClientJar) {
    Components lwjgl;
    Components noIndex = minecraftDocument({});
    noIndex.assetIndex.reset();
    Components noJar = minecraftDocument({});
    noJar.mainJar.reset();
    Components noJarArtifact = minecraftDocument({});
    noJarArtifact.mainJar->downloads.artifact.reset();
    for (const Components* minecraft : {&noIndex, &noJar, &noJarArtifact}) {
        try {
            planRuntimeDownloads(*minecraft, lwjgl, nullptr, "/prism", "https://meta.example");
            ADD_FAILURE() << "planned";
        } catch (const LauncherError& error) {
            EXPECT_STREQ(error.what(), "Отсутствуют метаданные Minecraft.");
        }
    }
}

TEST(AssetDownloads, OneTransferPerDistinctHashInAscendingOrder) {
    const std::string low = "0a" + std::string(38, '1');
    const std::string high = "ff" + std::string(38, '2');
    AssetIndex index;
    index.objects = {
        {"z/first.ogg", {high, 5}}, {"a/second.ogg", {low, 3}}, {"m/same-as-first.ogg", {high, 5}}};

    auto plan = planAssetDownloads(index, "/prism", "https://assets.example");
    ASSERT_EQ(plan.size(), 2u);
    EXPECT_EQ(plan[0].path, "assets/objects/0a/" + low);
    EXPECT_EQ(plan[0].artifact.url, "https://assets.example/0a/" + low);
    EXPECT_EQ(plan[0].artifact.sha1, low);
    EXPECT_EQ(plan[0].artifact.size, std::nullopt);
    EXPECT_EQ(plan[0].cached, fs::path("/prism/assets/objects/0a/" + low));
    EXPECT_EQ(plan[1].path, "assets/objects/ff/" + high);
}
