#include "packs/pack_release.h"

#include "app/launcher.h"
#include "core/errors.h"
#include "support/fake_host.h"
#include "support/test_paths.h"

#include <gtest/gtest.h>

using namespace kavrel;

namespace {

constexpr const char* kDigestA = "a3f1c9e0b2d4f6a8c0e2b4d6f8a0c2e4b6d8f0a2c4e6b8d0f2a4c6e8b0d2f4a6";

Json manifest() {
    return Json::parse(R"({
        "archive": {"name": "belqar-1.4.zip", "bytes": 18446744073709551615, "sha256": "a3f1"},
        "patch": {"name": "orvanta-1.4.tail", "bytes": 73412, "sha256": "0f1e"},
        "baseJar": "orvanta-1.3.jar",
        "baseSHA256": "base",
        "compatibleSHA256": ["older", "oldest"],
        "releaseSHA256": "release",
        "prefixBytes": 5242880,
        "notes": "keys not named are ignored"
    })");
}

std::string decodingError(const Json& value) {
    try {
        PackRelease::decode(value);
    } catch (const PackManifestError& error) {
        return error.what();
    }
    return "decoded";
}

} // namespace

TEST(PackRelease, DecodesEveryFieldExactly) {
    PackRelease release = PackRelease::decode(manifest());
    EXPECT_EQ(release.archive.name, "belqar-1.4.zip");
    EXPECT_EQ(release.archive.bytes, 18446744073709551615u) << "sizes are unsigned 64-bit";
    EXPECT_EQ(release.archive.sha256, "a3f1");
    EXPECT_EQ(release.patch.name, "orvanta-1.4.tail");
    EXPECT_EQ(release.patch.bytes, 73412u);
    EXPECT_EQ(release.baseJar, "orvanta-1.3.jar");
    EXPECT_EQ(release.baseSHA256, "base");
    EXPECT_EQ(release.compatibleSHA256, (std::vector<std::string>{"older", "oldest"}));
    EXPECT_EQ(release.releaseSHA256, "release");
    EXPECT_EQ(release.prefixBytes, 5242880u);
}

TEST(PackRelease, CompatibleDigestsMayBeAbsent) {
    Json absent = manifest();
    absent.erase("compatibleSHA256");
    Json null = manifest();
    null["compatibleSHA256"] = nullptr;
    Json empty = manifest();
    empty["compatibleSHA256"] = Json::array();
    EXPECT_EQ(PackRelease::decode(absent).compatibleSHA256, std::nullopt);
    EXPECT_EQ(PackRelease::decode(null).compatibleSHA256, std::nullopt);
    EXPECT_EQ(PackRelease::decode(empty).compatibleSHA256, std::vector<std::string>{});
}

TEST(PackRelease, AWholeNumberWrittenAsARealIsStillASize) {
    Json document = manifest();
    document["prefixBytes"] = 4096.0;
    EXPECT_EQ(PackRelease::decode(document).prefixBytes, 4096u);
}

TEST(PackRelease, RefusesAManifestOfTheWrongShape) {
    struct Case {
        std::string pointer;       // the key to change, as a JSON pointer
        std::optional<Json> value; // nothing: the key is removed
        std::string named;         // what the error names
    };
    std::vector<Case> cases{
        {"/archive", std::nullopt, "archive: required key is missing"},
        {"/patch", std::nullopt, "patch: required key is missing"},
        {"/baseJar", std::nullopt, "baseJar: required key is missing"},
        {"/baseSHA256", std::nullopt, "baseSHA256: required key is missing"},
        {"/releaseSHA256", std::nullopt, "releaseSHA256: required key is missing"},
        {"/prefixBytes", std::nullopt, "prefixBytes: required key is missing"},
        {"/archive/name", std::nullopt, "archive.name: required key is missing"},
        {"/archive/bytes", std::nullopt, "archive.bytes: required key is missing"},
        {"/patch/sha256", std::nullopt, "patch.sha256: required key is missing"},
        {"/baseJar", Json(nullptr), "baseJar: required key is missing"},
        {"/archive", Json("belqar-1.4.zip"), "archive: expected an object"},
        {"/baseJar", Json(7), "baseJar: expected a string"},
        {"/patch/sha256", Json::array(), "patch.sha256: expected a string"},
        {"/archive/bytes", Json("73412"), "archive.bytes: expected an unsigned 64-bit integer"},
        {"/archive/bytes", Json(-1), "archive.bytes: expected an unsigned 64-bit integer"},
        {"/archive/bytes", Json(1.5), "archive.bytes: expected an unsigned 64-bit integer"},
        {"/archive/bytes", Json(true), "archive.bytes: expected an unsigned 64-bit integer"},
        {"/prefixBytes", Json::parse("18446744073709551616"),
         "prefixBytes: expected an unsigned 64-bit integer"},
        {"/compatibleSHA256", Json(kDigestA), "compatibleSHA256: expected an array"},
        {"/compatibleSHA256", Json::array({kDigestA, 5}), "compatibleSHA256[1]: expected a string"},
        {"/patch/name", Json("../mods/orvanta.jar"), "patch.name: expected a plain file name"},
        {"/archive/name", Json("Downloads/belqar.zip"), "archive.name: expected a plain file name"},
        {"/archive/name", Json(".."), "archive.name: expected a plain file name"},
        {"/archive/name", Json(""), "archive.name: expected a plain file name"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pointer + " = " + (c.value ? c.value->dump() : "(removed)"));
        Json document = manifest();
        Json::json_pointer pointer(c.pointer);
        if (c.value)
            document[pointer] = *c.value;
        else
            document[pointer.parent_pointer()].erase(pointer.back());
        EXPECT_EQ(decodingError(document), c.named);
    }
    EXPECT_EQ(decodingError(Json::array()), "manifest: expected an object");
}

TEST(PackRelease, IsReadFromTheShippedManifest) {
    test::TempDir resources;
    EXPECT_THROW(packRelease(resources.path()), PlatformError) << "a missing manifest is the read error";

    test::writeFile(resources / "Runtime/pack.json", "{\"archive\": ");
    EXPECT_THROW(packRelease(resources.path()), PackManifestError);

    Json document = manifest();
    document.erase("prefixBytes");
    test::writeFile(resources / "Runtime/pack.json", document.dump());
    try {
        packRelease(resources.path());
        ADD_FAILURE() << "decoded a manifest without prefixBytes";
    } catch (const PackManifestError& error) {
        EXPECT_STREQ(error.what(), "Runtime/pack.json: prefixBytes: required key is missing");
    }

    test::writeFile(resources / "Runtime/pack.json", manifest().dump());
    test::FakeHost host;
    Launcher launcher(resources / "home", resources.path(), host, Settings{});
    PackRelease release = launcher.packOperations().packRelease();
    EXPECT_EQ(release.archive.name, "belqar-1.4.zip");
    EXPECT_EQ(release.prefixBytes, 5242880u);
}
