#include "runtime/launch_arguments.h"

#include "core/errors.h"
#include "services/game_auth.h"
#include "support/error_text.h"

#include <algorithm>
#include <gtest/gtest.h>

using namespace kavrel;

namespace {

// Paths as on a player's Mac, with the spaces and Cyrillic a real home folder may have: each one must
// stay a single argument.
const std::string kStorage = "/Users/игрок/Library/Application Support/Kavrel Games";
const std::string kRuntime = kStorage + "/Runtime/minecraft-1.20.1";
const std::string kLibraries = kRuntime + "/libraries";
const std::string kResources = "/Applications/Kavrel Games.app/Contents/Resources";
const std::string kGame = kStorage + "/Instances/kavrelgames-pack/minecraft";

const std::string kToken = "ACCESS-TOKEN-placeholder_0123456789abcdefgh"; // 43 characters
const std::string kLease = std::string(60, 'L') + "." + std::string(86, 's');

GameCredential credential(std::optional<std::string> lease = kLease) {
    return {"Steve", "0123456789abcdef0123456789abcdef", kToken, std::move(lease)};
}

ForgeLaunch forge() {
    return {"cpw.mods.bootstraplauncher.BootstrapLauncher",
            {"-DlibraryDirectory=" + kLibraries, "-p", kLibraries + "/a.jar:" + kLibraries + "/b.jar",
             "--add-modules", "ALL-MODULE-PATH"},
            {"--launchTarget", "forgeclient", "--fml.forgeVersion", "47.4.28"}};
}

LaunchInputs inputs(PackKind pack) {
    LaunchInputs in;
    in.pack = pack;
    in.classPath = {"org/lwjgl/lwjgl/3.3.1/lwjgl-3.3.1.jar", "com/mojang/logging/1.1.1/logging-1.1.1.jar"};
    in.runtime = kRuntime;
    in.game = kGame;
    in.resources = kResources;
    in.activityLedger = kStorage + "/server-activity.properties";
    in.assetIndex = "5";
    in.physicalMemory = 8'000'000'000;
    in.credential = credential();
    in.nickname = "steve";
    in.size = {1920, 1080};
    in.authService = "https://kavrel.games/kavrelgames/auth";
    in.minecraftAuthOrigin = "https://authserver.example";
    in.minecraftAccountOrigin = "https://account.example";
    return in;
}

// The game part shared by every signed-in start of the cases below.
std::vector<std::string> signedInGamePart() {
    return {"--username",    "Steve",   "--version",   "1.20.1",
            "--gameDir",     kGame,     "--assetsDir", kRuntime + "/assets",
            "--assetIndex",  "5",       "--uuid",      "0123456789abcdef0123456789abcdef",
            "--accessToken", kToken,    "--userType",  "msa",
            "--versionType", "release", "--width",     "1920",
            "--height",      "1080"};
}

std::vector<std::string> concat(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    for (const auto& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

const std::vector<std::string> kAuthProperties = {
    "-Dminecraft.api.auth.host=https://authserver.example",
    "-Dminecraft.api.account.host=https://account.example",
    "-Dminecraft.api.session.host=https://kavrel.games/kavrelgames/auth",
    "-Dminecraft.api.services.host=https://kavrel.games/kavrelgames/auth"};

using test::launcherError;

} // namespace

// ---------------------------------------------------------------------------------------------
// Whole lists.

TEST(LaunchArguments, MainPackOnForgeWithLeaseAndDestination) {
    auto in = inputs(PackKind::belqar);
    in.forge = forge();
    // Forge's own copy of a game library stands on the class path as well as the game's.
    in.classPath.insert(in.classPath.begin(),
                        {"net/minecraftforge/fmlloader.jar", "com/mojang/logging/1.1.1/logging-1.1.1.jar"});
    in.destination = "moscow.kavrel.games:25565";
    EXPECT_EQ(launchArguments(in),
              concat({{"-XstartOnFirstThread", "-Xmx3328m", "-Dfile.encoding=UTF-8",
                       "-Xdock:name=Kavrel Games | Belqar"},
                      forge().jvmArguments,
                      {"-Dkavrelgames.modLease=" + kLease,
                       "-Xdock:icon=" + kResources + "/Runtime/Orvanta-Order.icns",
                       "-javaagent:" + kGame + "/orvanta-startup.jar",
                       "-Dkavrelgames.activityFile=" + kStorage + "/server-activity.properties"},
                      kAuthProperties,
                      {"-Dkavrelgames.destination=moscow.kavrel.games:25565", "-cp",
                       kLibraries + "/net/minecraftforge/fmlloader.jar:" + kLibraries +
                           "/com/mojang/logging/1.1.1/logging-1.1.1.jar:" + kLibraries +
                           "/org/lwjgl/lwjgl/3.3.1/lwjgl-3.3.1.jar:" + kLibraries +
                           "/com/mojang/logging/1.1.1/logging-1.1.1.jar",
                       "cpw.mods.bootstraplauncher.BootstrapLauncher"},
                      signedInGamePart(),
                      forge().gameArguments}));
}

TEST(LaunchArguments, PelkMOnForgeWithItsStyleIcon) {
    auto in = inputs(PackKind::pelkm);
    in.forge = forge();
    in.style = 3;
    in.credential = credential(std::nullopt); // only the main pack needs a lease
    EXPECT_EQ(launchArguments(in), concat({{"-XstartOnFirstThread", "-Xmx3328m", "-Dfile.encoding=UTF-8",
                                            "-Xdock:name=Kavrel Games | PELK M"},
                                           forge().jvmArguments,
                                           {"-Xdock:icon=" + kResources + "/Runtime/PELKM3.icns"},
                                           kAuthProperties,
                                           {"-cp",
                                            kLibraries + "/org/lwjgl/lwjgl/3.3.1/lwjgl-3.3.1.jar:" +
                                                kLibraries + "/com/mojang/logging/1.1.1/logging-1.1.1.jar",
                                            "cpw.mods.bootstraplauncher.BootstrapLauncher"},
                                           signedInGamePart(),
                                           forge().gameArguments}));
}

TEST(LaunchArguments, DravikOnForgeWithItsAgentAndIcon) {
    auto in = inputs(PackKind::dravik);
    in.forge = forge();
    in.physicalMemory = 4'000'000'000;
    EXPECT_EQ(launchArguments(in), concat({{"-XstartOnFirstThread", "-Xmx2048m", "-Dfile.encoding=UTF-8",
                                            "-Xdock:name=Kavrel Games | Dravik"},
                                           forge().jvmArguments,
                                           {"-javaagent:" + kGame + "/dravik-startup.jar",
                                            "-Xdock:icon=" + kResources + "/Runtime/Dravik.icns"},
                                           kAuthProperties,
                                           {"-cp",
                                            kLibraries + "/org/lwjgl/lwjgl/3.3.1/lwjgl-3.3.1.jar:" +
                                                kLibraries + "/com/mojang/logging/1.1.1/logging-1.1.1.jar",
                                            "cpw.mods.bootstraplauncher.BootstrapLauncher"},
                                           signedInGamePart(),
                                           forge().gameArguments}));
}

TEST(LaunchArguments, PlainPackWithoutCredentialStartsOffline) {
    auto in = inputs(PackKind::plain);
    in.credential = std::nullopt;
    in.nickname = "Player";
    in.size = {1280, 720};
    EXPECT_EQ(launchArguments(in),
              (std::vector<std::string>{"-XstartOnFirstThread",
                                        "-Xmx3328m",
                                        "-Dfile.encoding=UTF-8",
                                        "-Xdock:name=Kavrel Games · Minecraft",
                                        "-cp",
                                        kLibraries + "/org/lwjgl/lwjgl/3.3.1/lwjgl-3.3.1.jar:" + kLibraries +
                                            "/com/mojang/logging/1.1.1/logging-1.1.1.jar:" + kRuntime +
                                            "/versions/1.20.1/1.20.1.jar",
                                        "net.minecraft.client.main.Main",
                                        "--username",
                                        "Player",
                                        "--version",
                                        "1.20.1",
                                        "--gameDir",
                                        kGame,
                                        "--assetsDir",
                                        kRuntime + "/assets",
                                        "--assetIndex",
                                        "5",
                                        "--uuid",
                                        "a01e3843e5213998958af459800e4d11",
                                        "--accessToken",
                                        "0",
                                        "--userType",
                                        "legacy",
                                        "--versionType",
                                        "release",
                                        "--width",
                                        "1280",
                                        "--height",
                                        "720"}));
}

// ---------------------------------------------------------------------------------------------
// The rules inside the list.

TEST(LaunchArguments, MemoryLimitSwitchesAtSevenBillionBytes) {
    struct Case {
        std::uint64_t memory;
        const char* option;
    };
    for (auto [memory, option] : {Case{6'999'999'999, "-Xmx2048m"}, Case{7'000'000'000, "-Xmx3328m"}}) {
        auto in = inputs(PackKind::plain);
        in.physicalMemory = memory;
        EXPECT_EQ(launchArguments(in).at(1), option) << memory;
    }
}

TEST(LaunchArguments, LeaseMustHaveItsForm) {
    const std::string b64 = "abcXYZ019-_";
    auto body = [&](size_t n) {
        std::string text;
        while (text.size() < n)
            text += b64[text.size() % b64.size()];
        return text;
    };
    struct Case {
        const char* name;
        std::optional<std::string> lease;
        bool accepted;
    };
    const Case cases[] = {
        {"60 before the dot", body(60) + "." + body(86), true},
        {"160 before the dot", body(160) + "." + body(86), true},
        {"59 before the dot", body(59) + "." + body(86), false},
        {"161 before the dot", body(161) + "." + body(86), false},
        {"85 after the dot", body(60) + "." + body(85), false},
        {"87 after the dot", body(60) + "." + body(87), false},
        {"a plus sign", body(59) + "+." + body(86), false},
        {"a slash", body(60) + "." + body(85) + "/", false},
        {"no dot", body(147), false},
        {"a line feed at the end", body(60) + "." + body(86) + "\n", false},
        {"no lease", std::nullopt, false},
    };
    for (const auto& c : cases) {
        auto in = inputs(PackKind::belqar);
        in.credential = credential(c.lease);
        if (c.accepted) {
            auto list = launchArguments(in);
            EXPECT_NE(std::find(list.begin(), list.end(), "-Dkavrelgames.modLease=" + *c.lease), list.end())
                << c.name;
        } else {
            EXPECT_EQ(launcherError([&] { launchArguments(in); }), kModLeaseRefused) << c.name;
        }
    }

    auto in = inputs(PackKind::belqar);
    in.credential = std::nullopt;
    EXPECT_EQ(launcherError([&] { launchArguments(in); }), kModLeaseRefused) << "no credential";
    EXPECT_EQ(launcherError([&] { checkedModLease(std::nullopt); }), kModLeaseRefused);
}

TEST(LaunchArguments, ForgePacksRequireSignIn) {
    for (auto pack : {PackKind::pelkm, PackKind::dravik}) {
        auto in = inputs(pack);
        in.forge = forge();
        in.credential = std::nullopt;
        try {
            launchArguments(in);
            ADD_FAILURE() << "a Forge pack started without a credential";
        } catch (const GameAuthError& error) {
            EXPECT_EQ(error.code, "signin_required");
        }
    }
}

TEST(LaunchArguments, OfflineUuidIsTheNameBasedUuidOfTheNickname) {
    EXPECT_EQ(offlineUUID("Player"), "a01e3843e5213998958af459800e4d11");
    // The nickname's UTF-8 bytes are hashed, not some other encoding.
    EXPECT_EQ(offlineUUID("Игрок"), "770c6db4443539fa89079b7f4fb309b1");
}
