#include "runtime/forge.h"
#include "platform/files.h"

#include "platform/process_runner.h"
#include "core/errors.h"
#include "support/fixtures.h"
#include "support/error_text.h"
#include "support/test_paths.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace kavrel;
using kavrel::test::TempDir;
using kavrel::test::writeFile;

namespace {

// The Russian sentence of the LauncherError `action` throws; "no error" when it returns.
using test::launcherError;

std::string readText(const fs::path& path) {
    return readFileOrThrow(path);
}

size_t lineCount(const fs::path& path) {
    auto text = readFile(path);
    if (!text) return 0;
    return static_cast<size_t>(std::count(text->begin(), text->end(), '\n'));
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Which loader an instance needs.

struct ComponentsCase {
    const char* name;
    const char* mmcPack;
    const char* outcome; // "plain", "forge" or the message
};

class GameUsesForge : public testing::TestWithParam<ComponentsCase> {};

TEST_P(GameUsesForge, AnswersFromTheComponentList) {
    TempDir instance;
    writeFile(instance / "mmc-pack.json", GetParam().mmcPack);
    std::string outcome;
    try {
        outcome = gameUsesForge(instance.path()) ? "forge" : "plain";
    } catch (const LauncherError& error) {
        outcome = error.errorDescription;
    }
    EXPECT_EQ(outcome, GetParam().outcome);
}

#define MC R"({"uid":"net.minecraft","version":"1.20.1"})"
#define LWJGL R"({"uid":"org.lwjgl3","version":"3.3.1"})"
#define FORGE R"({"uid":"net.minecraftforge","version":"47.4.28"})"

INSTANTIATE_TEST_SUITE_P(
    Cases, GameUsesForge,
    testing::Values(
        ComponentsCase{"Plain", R"({"formatVersion":1,"components":[)" MC "," LWJGL "]}", "plain"},
        ComponentsCase{"Forge", R"({"components":[)" MC "," LWJGL "," FORGE "]}", "forge"},
        ComponentsCase{"ForgeFirstInTheList", R"({"components":[)" FORGE "," MC "]}", "forge"},
        ComponentsCase{"TwoExtras",
                       R"({"components":[)" MC "," FORGE
                       R"(,{"uid":"net.fabricmc.fabric-loader","version":"0.14.21"}]})",
                       kOnlyPlainOrForge},
        ComponentsCase{"AnotherLoader",
                       R"({"components":[)" MC R"(,{"uid":"net.neoforged","version":"47.1.0"}]})",
                       kOnlyPlainOrForge},
        ComponentsCase{"AnotherForge",
                       R"({"components":[)" MC R"(,{"uid":"net.minecraftforge","version":"47.2.0"}]})",
                       kOnlyPlainOrForge},
        ComponentsCase{"ForgeWithoutVersion", R"({"components":[)" MC R"(,{"uid":"net.minecraftforge"}]})",
                       kOnlyPlainOrForge},
        ComponentsCase{"ForgeVersionNotAString",
                       R"({"components":[)" MC R"(,{"uid":"net.minecraftforge","version":47}]})",
                       kOnlyPlainOrForge},
        ComponentsCase{"OtherMinecraftEvenWithForge",
                       R"({"components":[{"uid":"net.minecraft","version":"1.19.2"},)" FORGE "]}",
                       kOnlyMinecraft1201},
        ComponentsCase{"FirstMinecraftComponentCounts",
                       R"({"components":[{"uid":"net.minecraft","version":"1.19.2"},)" MC "]}",
                       kOnlyMinecraft1201},
        ComponentsCase{"ComponentsWithoutUidAreIgnored",
                       R"({"components":[{"version":"1.0"},{"uid":7,"version":"1.20.1"},)" MC "," FORGE "]}",
                       "forge"},
        ComponentsCase{"NoMinecraft", R"({"components":[)" LWJGL "," FORGE "]}", kOnlyMinecraft1201},
        ComponentsCase{"MinecraftWithoutVersion", R"({"components":[{"uid":"net.minecraft"}]})",
                       kOnlyMinecraft1201},
        ComponentsCase{"NotAnObject", R"([)" MC "]", kOnlyMinecraft1201},
        ComponentsCase{"NoComponents", R"({"formatVersion":1})", kOnlyMinecraft1201},
        ComponentsCase{"ComponentsNotAnArray", R"({"components":{"0":)" MC "}}", kOnlyMinecraft1201},
        ComponentsCase{"AComponentNotAnObject", R"({"components":[)" MC R"(,"org.lwjgl3"]})",
                       kOnlyMinecraft1201}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(GameUsesForgeFile, ReadAndSyntaxErrorsPassThrough) {
    TempDir instance;
    EXPECT_THROW(gameUsesForge(instance.path()), PlatformError);
    writeFile(instance / "mmc-pack.json", R"({"components":[)" MC ",]");
    EXPECT_THROW(gameUsesForge(instance.path()), nlohmann::json::parse_error);
}

// ---------------------------------------------------------------------------------------------
// Installing the client with the installer stand-in and real Java.

class InstallForge : public testing::Test {
  protected:
    TempDir home;
    fs::path runtime = home / "Runtime";
    fs::path libraries = runtime / "libraries";
    fs::path java = test::hostJava();
    fs::path marker = runtime / kForgeMarker;
    fs::path clientJar = libraries / kForgeClientJar;
    fs::path profiles = runtime / kLauncherProfiles;
    fs::path log = runtime / kForgeInstallLog;
    // The stand-in appends one line per run.
    fs::path runs = runtime / "installer-runs";

    void SetUp() override {
        fs::create_directories((libraries / installerPath).parent_path());
        fs::copy_file(test::forgeInstallerJar(), libraries / installerPath);
    }
    void install() { installForge(java, libraries, runtime); }
};

TEST_F(InstallForge, RunsTheInstallerOnceInTheRuntimeFolder) {
    install();
    EXPECT_TRUE(fs::is_regular_file(clientJar));
    EXPECT_EQ(readText(marker), "");
    EXPECT_EQ(readText(profiles), "{\"profiles\":{}}\n");
    EXPECT_EQ(fs::file_size(profiles), 16u);
    // Started in the runtime folder, with both of its output streams in the log.
    EXPECT_EQ(readText(runs), runtime.string() + "\n");
    std::string output = readText(log);
    EXPECT_NE(output.find("Installing Forge client into " + runtime.string()), std::string::npos) << output;
    EXPECT_NE(output.find("Offline mode"), std::string::npos) << output;

    install();
    EXPECT_EQ(lineCount(runs), 1u) << "an installed client is not installed again";
}

TEST_F(InstallForge, KeepsAnExistingProfileAndEmptiesTheOldLog) {
    writeFile(profiles, R"({"profiles":{"mine":{}}})");
    writeFile(log, "output of an earlier run\n");
    install();
    EXPECT_EQ(readText(profiles), R"({"profiles":{"mine":{}}})");
    EXPECT_EQ(readText(log).find("earlier run"), std::string::npos);
    EXPECT_EQ(lineCount(runs), 1u);
}

TEST_F(InstallForge, RunsAgainWhenTheMarkerOrTheClientJarIsGone) {
    for (const fs::path* removed : {&marker, &clientJar}) {
        SCOPED_TRACE(removed->filename().string());
        install();
        size_t before = lineCount(runs);
        fs::remove(*removed);
        install();
        EXPECT_EQ(lineCount(runs), before + 1);
        EXPECT_TRUE(fs::exists(marker));
        EXPECT_TRUE(fs::exists(clientJar));
    }
}

TEST_F(InstallForge, AFailingInstallerLeavesItsLogAndNoMarker) {
    writeFile(runtime / "fail-install", "");
    EXPECT_EQ(launcherError([&] { install(); }), kForgeInstallFailed);
    EXPECT_NE(readText(log).find("Processor failed"), std::string::npos);
    EXPECT_FALSE(fs::exists(marker));

    java = home / "no-java-here";
    EXPECT_EQ(launcherError([&] { install(); }), kForgeInstallFailed) << "an installer that cannot start";
}

TEST_F(InstallForge, AnInstallerThatLeavesNoClientJarWritesNoMarker) {
    writeFile(runtime / "skip-client-jar", "");
    EXPECT_EQ(launcherError([&] { install(); }), kForgeClientMissing);
    EXPECT_FALSE(fs::exists(marker));
    EXPECT_EQ(lineCount(runs), 1u);
}

TEST_F(InstallForge, AnUnwritableRuntimeFolderStopsBeforeTheInstaller) {
    runtime = home / "missing";
    EXPECT_THROW(install(), PlatformError);
    EXPECT_FALSE(fs::exists(runtime));
}

// ---------------------------------------------------------------------------------------------
// Launch parameters out of the installer's version document.

TEST(ForgeLaunchParameters, FillsThePlaceholdersOfTheJvmArgumentsOnly) {
    TempDir home;
    fs::path libraries = home / "Runtime/libraries";
    fs::create_directories((libraries / installerPath).parent_path());
    fs::copy_file(test::forgeInstallerJar(), libraries / installerPath);

    ForgeLaunch launch = forgeLaunch(libraries);
    const std::string lib = libraries.string();
    EXPECT_EQ(launch.mainClass, "cpw.mods.bootstraplauncher.BootstrapLauncher");
    EXPECT_EQ(
        launch.jvmArguments,
        (std::vector<std::string>{"-DlibraryDirectory=" + lib, "-p", lib + "/a/a.jar:" + lib + "/b/b.jar",
                                  "-DignoreList=client-extra,1.20.1.jar", "--add-opens",
                                  "java.base/java.lang.invoke=ALL-UNNAMED"}));
    EXPECT_EQ(launch.gameArguments, (std::vector<std::string>{"--launchTarget", "forgeclient",
                                                              "--fml.mcVersion", "${version_name}"}));
}

class ForgeLaunchDocument : public testing::Test {
  protected:
    TempDir home;
    fs::path libraries = home / "libraries";

    // An installer whose only entry is `entry` with `content`.
    void installer(const std::string& content, const std::string& entry = "version.json") {
        TempDir work;
        writeFile(work / entry, content);
        fs::path jar = libraries / installerPath;
        fs::create_directories(jar.parent_path());
        fs::remove(jar);
        run("/usr/bin/zip", {"-q", "-j", jar.string(), (work / entry).string()});
    }
};

TEST_F(ForgeLaunchDocument, AWrongShapeIsUnreadable) {
    const char* documents[] = {
        R"([])",
        R"({"arguments":{"jvm":[],"game":[]}})",
        R"({"mainClass":7,"arguments":{"jvm":[],"game":[]}})",
        R"({"mainClass":"M"})",
        R"({"mainClass":"M","arguments":[["a"]]})",
        R"({"mainClass":"M","arguments":{"jvm":[]}})",
        R"({"mainClass":"M","arguments":{"game":[]}})",
        R"({"mainClass":"M","arguments":{"jvm":["-Xss1M",{"rules":[]}],"game":[]}})",
        R"({"mainClass":"M","arguments":{"jvm":[],"game":[],"extra":"x"}})",
    };
    for (const char* document : documents) {
        installer(document);
        EXPECT_EQ(launcherError([&] { forgeLaunch(libraries); }), kForgeParametersUnreadable) << document;
    }
    // Every value of "arguments" is checked, also those the launcher does not use.
    installer(R"({"mainClass":"M","arguments":{"jvm":["-a"],"game":["-b"],"extra":["c"]}})");
    EXPECT_EQ(forgeLaunch(libraries).jvmArguments, std::vector<std::string>{"-a"});
}

TEST_F(ForgeLaunchDocument, AMissingOrBrokenDocumentPassesItsErrorOn) {
    installer(R"({"mainClass":"M"})", "install_profile.json");
    EXPECT_EQ(launcherError([&] { forgeLaunch(libraries); }), kToolFailed);
    installer(R"({"mainClass":"M",)");
    EXPECT_THROW(forgeLaunch(libraries), nlohmann::json::parse_error);
}

TEST(ShippedForgeInstance, DescribesAForgePackTheLauncherAccepts) {
    test::TempDir instance;
    fs::copy_file(test::sourceDir() / "resources/Runtime/pelkm-forge.json", instance / "mmc-pack.json");
    EXPECT_TRUE(gameUsesForge(instance.path()));
}
