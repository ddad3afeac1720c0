// What the build ships in Runtime/ beside the launcher: the start-up agents, the activity mod, the
// Dock icons and the Belqar server list, checked as the game and the Dock will use them.
#include "platform/process_runner.h"
#include "platform/files.h"
#include "base/settings.h"
#include "base/start_values.h"
#include "core/errors.h"
#include "core/json.h"
#include "desk/server_activity.h"
#include "support/fixtures.h"
#include "support/test_paths.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <sstream>

using namespace kavrel;
using testing::ElementsAre;

namespace {

fs::path shipped(const std::string& name) {
    return test::builtResources() / "Runtime" / name;
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back(); // manifests end their lines with CR LF
        result.push_back(line);
    }
    return result;
}

std::vector<std::string> jarEntries(const fs::path& jar) {
    return lines(run("/usr/bin/unzip", {"-Z1", jar.string()}));
}

std::string java(const std::vector<std::string>& arguments) {
    return run(test::hostJava().string(), arguments);
}

std::uint32_t bigEndian32(const std::string& bytes, size_t at) {
    std::uint32_t value = 0;
    for (size_t i = 0; i < 4; ++i)
        value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

} // namespace

TEST(ShippedAgents, ArePremainJarsThatAnnounceThemselvesBeforeTheGame) {
    struct Agent {
        const char* jar;
        const char* premainClass;
        const char* announcement;
    };
    const Agent agents[] = {
        {"orvanta-startup.jar", "games.kavrel.orvanta.StartupAgent", "[Kavrel Games] orvanta-startup active"},
        {"dravik-startup.jar", "games.kavrel.dravik.StartupAgent", "[Kavrel Games] dravik-startup active"},
    };
    test::TempDir temp;
    // Java runs a single source file directly, so the stand-in game needs no compiler step.
    test::writeFile(
        temp / "Game.java",
        "public class Game { public static void main(String[] a) { System.out.println(\"game\"); } }\n");
    for (const Agent& agent : agents) {
        SCOPED_TRACE(agent.jar);
        fs::path jar = shipped(agent.jar);
        ASSERT_TRUE(fs::is_regular_file(jar));

        std::string manifest = run("/usr/bin/unzip", {"-p", jar.string(), "META-INF/MANIFEST.MF"});
        EXPECT_THAT(lines(manifest), testing::Contains(std::string("Premain-Class: ") + agent.premainClass));
        std::string classFile = agent.premainClass;
        std::replace(classFile.begin(), classFile.end(), '.', '/');
        EXPECT_THAT(jarEntries(jar), testing::Contains(classFile + ".class"));

        std::string output = java({"-javaagent:" + jar.string(), (temp / "Game.java").string()});
        EXPECT_THAT(lines(output), ElementsAre(agent.announcement, "game"));
    }
}

TEST(ShippedActivityMod, AddsPlayTimeToTheLedgerTheLauncherReads) {
    fs::path jar = shipped("kavrelgames-activity.jar");
    ASSERT_TRUE(fs::is_regular_file(jar));
    test::TempDir temp;
    fs::path ledger = temp / "server-activity.properties";
    test::writeFile(ledger, "europe=5\n");
    auto record = [&](const std::string& server, const std::string& seconds) {
        java({"-Dkavrelgames.activityFile=" + ledger.string(), "-cp", jar.string(),
              "games.kavrel.activity.ActivityLedger", server, seconds});
    };
    record("moscow", "120");
    record("asia", "30");
    record("moscow", "60");

    std::map<std::string, std::int64_t> expected = {
        {"Orvanta · Москва", 180}, {"Orvanta · Азия", 30}, {"Orvanta · Архив", 5}};
    EXPECT_EQ(serverActivity(ledger), expected);
    // A key that could break the ledger's lines is refused, and nothing is written for it.
    EXPECT_THROW(record("moscow=1\nasia", "10"), LauncherError);
    EXPECT_EQ(serverActivity(ledger), expected);
}

TEST(ShippedIcons, AreIconFilesOfPngElementsUpTo1024Pixels) {
    for (const char* name :
         {"Orvanta-Order.icns", "PELKM1.icns", "PELKM2.icns", "PELKM3.icns", "Dravik.icns"}) {
        SCOPED_TRACE(name);
        auto bytes = readFile(shipped(name));
        ASSERT_TRUE(bytes.has_value());
        ASSERT_GE(bytes->size(), 8u);
        EXPECT_EQ(bytes->substr(0, 4), "icns");
        EXPECT_EQ(bigEndian32(*bytes, 4), bytes->size());

        // The elements fill the file exactly; each holds a PNG of the size its type stands for.
        const std::map<std::string, std::uint32_t> sizes = {
            {"icp4", 16},  {"icp5", 32},  {"ic11", 32},  {"ic12", 64},  {"ic07", 128},
            {"ic13", 256}, {"ic08", 256}, {"ic14", 512}, {"ic09", 512}, {"ic10", 1024}};
        std::vector<std::string> types;
        size_t at = 8;
        while (at + 8 <= bytes->size()) {
            std::string type = bytes->substr(at, 4);
            std::uint32_t length = bigEndian32(*bytes, at + 4);
            ASSERT_GE(length, 8u + 24u) << type;
            ASSERT_LE(at + length, bytes->size()) << type;
            ASSERT_EQ(sizes.count(type), 1u) << type;
            std::string png = bytes->substr(at + 8, length - 8);
            EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n") << type;
            EXPECT_EQ(png.substr(12, 4), "IHDR") << type;
            EXPECT_EQ(bigEndian32(png, 16), sizes.at(type)) << type;
            EXPECT_EQ(bigEndian32(png, 20), sizes.at(type)) << type;
            types.push_back(type);
            at += length;
        }
        EXPECT_EQ(at, bytes->size());
        EXPECT_THAT(types, testing::IsSupersetOf({"ic07", "ic08", "ic09", "ic10"}));
    }
}

TEST(ShippedServerList, NamesTheTwoRegionServersAsTheirDestinationsDo) {
    auto list = parseJson(readFileOrThrow(shipped("realms.json")));
    ASSERT_TRUE(list.has_value());
    ASSERT_TRUE(list->is_array());
    std::vector<std::string> addresses;
    for (const auto& entry : *list) {
        ASSERT_TRUE(entry.is_object());
        for (const auto& [key, value] : entry.items())
            EXPECT_TRUE(value.is_string()) << key;
        auto entryAddress = stringAt(entry, "address");
        ASSERT_TRUE(entryAddress.has_value());
        addresses.push_back(*entryAddress);
    }
    // The compiled-in release values: the file carries the production host names literally.
    Settings release;
    EXPECT_THAT(addresses, ElementsAre(*address(GameDestination::moscow, release),
                                       *address(GameDestination::asia, release)));
}
