#include "core/errors.h"
#include "runtime/download_plan.h"
#include "runtime/metadata.h"
#include "support/test_paths.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace kavrel;
using testing::HasSubstr;

namespace {

const std::string kSha1 = "0123456789abcdef0123456789abcdef01234567";

// A library entry as the documents write it.
std::string libraryJson(const std::string& name, const std::string& extra = "") {
    return R"({"name":")" + name + R"(","downloads":{"artifact":{"url":"https://repo.example/)" + name +
           R"(","sha1":")" + kSha1 + R"(","size":10}})" + extra + "}";
}

// A document with one library whose artifact is `artifact`.
std::string artifactDocument(const std::string& artifact) {
    return R"({"libraries": [{"name": "g:a:1", "downloads": {"artifact": )" + artifact + "}}]}";
}

} // namespace

TEST(MetadataDecoding, DecodesEveryFieldAndLeavesOptionalOnesAbsent) {
    Components full = decodeComponents(R"({
        "libraries": [
            {"name": "g:a:1", "downloads": {"artifact": {"url": "https://x.example/a.jar", "sha1": "ABC"}},
             "rules": [{"action": "allow"}, {"action": "disallow", "os": {}},
                       {"action": "allow", "os": {"name": "osx"}}],
             "unknown": 1},
            {"name": "g:b:2", "downloads": {}}
        ],
        "mavenFiles": [{"name": "g:c:3@zip",
                        "downloads": {"artifact": {"url": "https://x.example/c", "sha1": "s", "size": 7.0}}}],
        "assetIndex": {"id": "5", "url": "https://x.example/5.json", "sha1": "i", "size": 413067},
        "mainJar": {"name": "com.mojang:minecraft:1.20.1:client",
                    "downloads": {"artifact": {"url": "https://x.example/client.jar", "sha1": "m",
                                               "size": 23028853}}}
    })");
    ASSERT_EQ(full.libraries.size(), 2u);
    const Library& first = full.libraries[0];
    EXPECT_EQ(first.name, "g:a:1");
    ASSERT_TRUE(first.downloads.artifact);
    EXPECT_EQ(first.downloads.artifact->url, "https://x.example/a.jar");
    EXPECT_EQ(first.downloads.artifact->sha1, "ABC"); // kept as written: an upper-case digest never verifies
    EXPECT_EQ(first.downloads.artifact->size, std::nullopt);
    ASSERT_TRUE(first.rules);
    ASSERT_EQ(first.rules->size(), 3u);
    EXPECT_EQ((*first.rules)[0].os, std::nullopt);
    ASSERT_TRUE((*first.rules)[1].os);
    EXPECT_EQ((*first.rules)[1].os->name, std::nullopt);
    EXPECT_EQ((*first.rules)[2].os->name, "osx");
    EXPECT_FALSE(full.libraries[1].downloads.artifact);
    EXPECT_FALSE(full.libraries[1].rules);
    ASSERT_TRUE(full.mavenFiles);
    EXPECT_EQ((*full.mavenFiles)[0].downloads.artifact->size, 7);
    ASSERT_TRUE(full.assetIndex);
    EXPECT_EQ(full.assetIndex->id, "5");
    EXPECT_EQ(full.assetIndex->size, 413067);
    ASSERT_TRUE(full.mainJar);
    EXPECT_EQ(full.mainJar->downloads.artifact->size, 23028853);

    Components bare = decodeComponents(R"({"libraries": []})");
    EXPECT_TRUE(bare.libraries.empty());
    EXPECT_FALSE(bare.mavenFiles);
    EXPECT_FALSE(bare.assetIndex);
    EXPECT_FALSE(bare.mainJar);
}

TEST(MetadataDecoding, AnyMissingOrMistypedKeyFailsTheWholeDocumentAndSaysWhere) {
    struct Case {
        std::string document;
        std::string message;
    };
    const std::string lib = libraryJson("g:a:1");
    const Case cases[] = {
        {"{", "not valid JSON"},
        // The parser's number overflow is its own kind of exception, not a syntax error.
        {R"({"libraries": [], "x": 1e999})", "not valid JSON"},
        {"[]", "document: expected an object"},
        {R"({})", "libraries: required key is missing"},
        {R"({"libraries": null})", "libraries: required key is missing"},
        {R"({"libraries": {}})", "libraries: expected an array"},
        {R"({"libraries": [)" + lib + R"(, 5]})", "libraries[1]: expected an object"},
        {R"({"libraries": [{"downloads": {}}]})", "libraries[0].name: required key is missing"},
        {R"({"libraries": [{"name": 3, "downloads": {}}]})", "libraries[0].name: expected a string"},
        {R"({"libraries": [{"name": "g:a", "downloads": {}}]})",
         "libraries[0].name: \"g:a\" is not a maven name"},
        {R"({"libraries": [{"name": "g::a@jar", "downloads": {}}]})", "is not a maven name"},
        {R"({"libraries": [{"name": "g:a:1"}]})", "libraries[0].downloads: required key is missing"},
        {R"({"libraries": [{"name": "g:a:1", "downloads": []}]})",
         "libraries[0].downloads: expected an object"},
        {artifactDocument(R"({"sha1": "s"})"),
         "libraries[0].downloads.artifact.url: required key is missing"},
        {artifactDocument(R"({"url": "lib/a.jar", "sha1": "s"})"),
         "libraries[0].downloads.artifact.url: expected an absolute URL"},
        {artifactDocument(R"({"url": "https://x/a", "sha1": 1})"),
         "libraries[0].downloads.artifact.sha1: expected a string"},
        {artifactDocument(R"({"url": "https://x/a", "sha1": "s", "size": "10"})"),
         "libraries[0].downloads.artifact.size: expected a signed 64-bit integer"},
        {artifactDocument(R"({"url": "https://x/a", "sha1": "s", "size": 1.5})"),
         "artifact.size: expected a signed 64-bit integer"},
        {R"({"libraries": [)" + libraryJson("g:a:1", R"(,"rules": {})") + "]}",
         "libraries[0].rules: expected an array"},
        {R"({"libraries": [)" + libraryJson("g:a:1", R"(,"rules": [{"os": {"name": "osx"}}])") + "]}",
         "libraries[0].rules[0].action: required key is missing"},
        {R"({"libraries": [)" + libraryJson("g:a:1", R"(,"rules": [{"action": "allow", "os": "osx"}])") +
             "]}",
         "libraries[0].rules[0].os: expected an object"},
        {R"({"libraries": [)" +
             libraryJson("g:a:1", R"(,"rules": [{"action": "allow", "os": {"name": 1}}])") + "]}",
         "libraries[0].rules[0].os.name: expected a string"},
        {R"({"libraries": [], "mavenFiles": {}})", "mavenFiles: expected an array"},
        {R"({"libraries": [], "mavenFiles": [{"name": "g:b", "downloads": {}}]})", "mavenFiles[0].name"},
        {R"({"libraries": [], "assetIndex": {"id": "5", "url": "https://x/5.json", "sha1": "s"}})",
         "assetIndex.size: required key is missing"},
        {R"({"libraries": [], "assetIndex": {"id": 5, "url": "https://x/5.json", "sha1": "s", "size": 1}})",
         "assetIndex.id: expected a string"},
        {R"({"libraries": [], "mainJar": {"name": "g:a:1"}})", "mainJar.downloads: required key is missing"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.document);
        try {
            decodeComponents(c.document, "Runtime/test.json");
            ADD_FAILURE() << "decoded";
        } catch (const MetadataError& error) {
            EXPECT_THAT(error.what(), HasSubstr("Runtime/test.json: "));
            EXPECT_THAT(error.what(), HasSubstr(c.message));
        }
    }
}

TEST(MetadataRules, TheLastMatchingRuleDecides) {
    using Rule = Library::Rule;
    using Platform = Rule::Platform;
    struct Case {
        const char* what;
        std::optional<std::vector<Rule>> rules;
        bool onOsx;
    };
    const Case cases[] = {
        {"no rules", std::nullopt, true},
        {"empty rules", std::vector<Rule>{}, false},
        {"allow without os", std::vector<Rule>{{"allow", std::nullopt}}, true},
        {"allow, then disallow osx",
         std::vector<Rule>{{"allow", std::nullopt}, {"disallow", Platform{"osx"}}}, false},
        {"allow for another os only", std::vector<Rule>{{"allow", Platform{"linux"}}}, false},
        {"allow osx", std::vector<Rule>{{"allow", Platform{"osx"}}}, true},
        {"os without name matches everything", std::vector<Rule>{{"allow", Platform{std::nullopt}}}, true},
        {"disallow osx, then allow all",
         std::vector<Rule>{{"disallow", Platform{"osx"}}, {"allow", std::nullopt}}, true},
        {"non-matching rule leaves the result",
         std::vector<Rule>{{"allow", std::nullopt}, {"disallow", Platform{"windows"}}}, true},
        {"any action but allow disallows", std::vector<Rule>{{"Allow", std::nullopt}}, false},
        {"names compare exactly", std::vector<Rule>{{"allow", Platform{"OSX"}}}, false},
    };
    for (const auto& c : cases) {
        Library library{"g:a:1", {}, c.rules};
        EXPECT_EQ(library.applies("osx"), c.onOsx) << c.what;
    }
    Library linuxOnly{"g:a:1", {}, std::vector<Rule>{{"allow", Platform{"linux"}}}};
    EXPECT_TRUE(linuxOnly.applies("linux"));
}

TEST(MetadataPath, FollowsTheMavenLayout) {
    const std::pair<const char*, const char*> cases[] = {
        {"g:a:1", "g/a/1/a-1.jar"},
        {"com.example:tool:1.2:natives-macos", "com/example/tool/1.2/tool-1.2-natives-macos.jar"},
        {"com.example:data:3@zip", "com/example/data/3/data-3.zip"},
        {"com.example:tool:1.2:natives:extra", "com/example/tool/1.2/tool-1.2-natives.jar"},
        {"g:a:1@", "g/a/1/a-1.jar"},
        {"g:a:1@zip@tar", "g/a/1/a-1.zip"},
        {"g::a:1", "g/a/1/a-1.jar"},
        {"@g:a:1", "g/a/1/a-1.jar"},
        {"net.minecraft:client:1.20.1-20230612.114412:mappings@txt",
         "net/minecraft/client/1.20.1-20230612.114412/client-1.20.1-20230612.114412-mappings.txt"},
        {"net.minecraftforge:forge:1.20.1-47.4.28:installer",
         "net/minecraftforge/forge/1.20.1-47.4.28/forge-1.20.1-47.4.28-installer.jar"},
    };
    for (const auto& [name, path] : cases) {
        EXPECT_EQ(mavenPath(name), path) << name;
        EXPECT_EQ((Library{name, {}, std::nullopt}.path()), path);
    }
    for (const char* invalid : {"", "g:a", "g:a@zip", "@", "::", "g:a::"}) {
        EXPECT_EQ(mavenPath(invalid), std::nullopt) << invalid;
        EXPECT_THROW((Library{invalid, {}, std::nullopt}.path()), MetadataError) << invalid;
    }
}

TEST(MetadataEncoding, WhatIsWrittenDecodesToTheSameRecords) {
    const std::string document =
        R"({"libraries":[)" + libraryJson("g:a:1", R"(,"rules":[{"action":"allow","os":{}}])") +
        R"(,{"name":"g:b:2","downloads":{}}],"mavenFiles":[)" + libraryJson("g:c:3@zip") +
        R"(],"assetIndex":{"id":"5","url":"https://x/5.json","sha1":"i","size":4},)" + R"("mainJar":)" +
        libraryJson("g:m:1:client") + "}";
    Components decoded = decodeComponents(document);
    std::string written = encodeComponents(decoded).dump(2);
    EXPECT_EQ(encodeComponents(decodeComponents(written)).dump(2), written);
    EXPECT_EQ(Json::parse(written), Json::parse(document)); // no field is lost or invented
}

TEST(AssetIndexDecoding, ReadsHashesAndRejectsMalformedObjects) {
    std::string hashA(40, 'a');
    AssetIndex index = decodeAssetIndex(R"({"objects": {"icons/a.png": {"hash": ")" + hashA +
                                        R"(", "size": 3}}, "totalSize": 3})");
    ASSERT_EQ(index.objects.size(), 1u);
    EXPECT_EQ(index.objects.at("icons/a.png").hash, hashA);
    EXPECT_EQ(index.objects.at("icons/a.png").size, 3);

    const std::pair<std::string, const char*> cases[] = {
        {R"({})", "objects: required key is missing"},
        {R"({"objects": []})", "objects: expected an object"},
        {R"({"objects": {"a": {"size": 3}}})", "objects[\"a\"].hash: required key is missing"},
        {R"({"objects": {"a": {"hash": 1, "size": 3}}})", "objects[\"a\"].hash: expected a string"},
        {R"({"objects": {"a": {"hash": ")" + hashA + R"("}}})",
         "objects[\"a\"].size: required key is missing"},
        // A hash names a file below assets/objects; only a digest may do that.
        {R"({"objects": {"a": {"hash": "../../../../etc/passwd", "size": 3}}})", "expected 40 lower-case"},
        {R"({"objects": {"a": {"hash": ")" + std::string(40, 'A') + R"(", "size": 3}}})",
         "expected 40 lower-case"},
    };
    for (const auto& [document, message] : cases) {
        SCOPED_TRACE(document);
        try {
            decodeAssetIndex(document);
            ADD_FAILURE() << "decoded";
        } catch (const MetadataError& error) {
            EXPECT_THAT(error.what(), HasSubstr(message));
        }
    }
}

TEST(ReadComponent, ReadsFromTheRuntimeResourcesAndPassesFailuresOn) {
    test::TempDir resources;
    test::writeFile(resources / "Runtime/lwjgl.json",
                    R"({"libraries": [)" + libraryJson("org.lwjgl:lwjgl:3.3.1") + "]}");
    test::writeFile(resources / "Runtime/forge.json", R"({"libraries": [{"name": "g:a"}]})");

    EXPECT_EQ(readComponent(resources.path(), "lwjgl").libraries.at(0).path(),
              "org/lwjgl/lwjgl/3.3.1/lwjgl-3.3.1.jar");
    EXPECT_THROW(readComponent(resources.path(), "minecraft"), PlatformError);
    try {
        readComponent(resources.path(), "forge");
        ADD_FAILURE() << "decoded";
    } catch (const MetadataError& error) {
        EXPECT_THAT(error.what(), HasSubstr("Runtime/forge.json: libraries[0].name"));
    }
}
