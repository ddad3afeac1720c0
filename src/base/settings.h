#pragma once
// Every host name, server address, fixed digest and tunable the launcher treats as a setting. Release
// values are compiled in. Development builds may replace any of them from a JSON file named by the
// environment variable KAVREL_SETTINGS (keys are the field names below); the page can never change them.
#include "core/errors.h"

#include <cstdint>
#include <filesystem>
#include <string>

namespace kavrel {

// X(type, name, default). Keep one line per setting, grouped by the subsystem that reads it.
#define KAVREL_SETTINGS_FIELDS(X)                                                                            \
    /* page actions */                                                                                       \
    X(std::string, modrinthBase, "https://modrinth.com")                                                     \
    /* game servers (port 25565 is fixed) */                                                                 \
    X(std::string, moscowHost, "moscow.kavrel.games")                                                        \
    X(std::string, asiaHost, "asia.kavrel.games")                                                            \
    /* desk: the port the region probe pings both game servers on (tests and the sandbox move it) */        \
    X(std::int64_t, regionPingPort, 25565)                                                                   \
    /* HTTP client and curl: an extra CA bundle (empty: the system's) */                                     \
    X(std::string, caBundle, "")                                                                             \
    /* credential issue: the time limit of the launch request (the host is serviceOrigin's) */               \
    X(double, authTimeoutSeconds, 12)                                                                        \
    /* download engine: the public stores whose files the runtime mirror also holds, named as                \
       host[:port] (no port: the https default), the Temurin archive as an address prefix, and the           \
       origin of the maker's one service host (runtime mirror, auth service, portal, pack storage) */        \
    X(std::string, libraryStoreHost, "libraries.minecraft.net")                                              \
    X(std::string, forgeMavenHost, "maven.minecraftforge.net")                                               \
    X(std::string, lwjglBuildHost, "build.lwjgl.org")                                                        \
    X(std::string, temurinArchive, "https://github.com/adoptium/temurin17-binaries/")                        \
    X(std::string, serviceOrigin, "https://kavrel.games")                                                    \
    X(double, stallSeconds, 35)                                                                              \
    /* Java runtime: the system's Java locator and the published SHA-256 of the Temurin 17 JRE archive */    \
    X(std::string, javaLocator, "/usr/libexec/java_home")                                                    \
    X(std::string, javaArchiveSha256, "5b92ba9954ca63470e896cb50acd17c94dc95d03208803617d04dc53ea2c845b")    \
    /* game preparation: the public version metadata and asset stores (origins, no trailing slash), the      \
       revision of the public 1.20.1 version document stored for the Forge installer (fixed in releases;     \
       the sandbox and tests serve one of their own), the retired server hosts dropped from the player's     \
       server list (comma-separated), and the SHA-256 of the shipped Dravik start-up agent */                \
    X(std::string, versionMetadataOrigin, "https://piston-meta.mojang.com")                                  \
    X(std::string, versionDocumentSha1, "2a5ae2aba40fb5eaba6f00148809474a619b0b57")                          \
    X(std::string, assetStoreOrigin, "https://resources.download.minecraft.net")                             \
    X(std::string, retiredServerHosts, "203.0.113.10,old.kavrel.games,legacy.kavrel.games")                  \
    X(std::string, dravikStartupSha256, "5fda3bb373d5dd0b3b920b3b0c9f8e4cff88b8f5beb4178b2a5b2d2c60dbd30f")  \
    /* pack download: the origin of the private pack storage's mirror (the primary storage is on             \
       serviceOrigin; both serve "/kavrelgames/packs-private/"); curl's stall window is                      \
       stallSeconds */                                                                                       \
    X(std::string, packMirrorOrigin, "https://mirror.kavrel.games")                                          \
    /* pack installation: the SHA-256 of the OptiFine jar a player may bring (empty: none is taken) */       \
    X(std::string, optiFineSha256, "")                                                                       \
    /* launch arguments: origins of the public Minecraft authentication server and account API */            \
    X(std::string, minecraftAuthOrigin, "https://authserver.mojang.com")                                     \
    X(std::string, minecraftAccountOrigin, "https://api.mojang.com")                                         \
    /* game process: how long a launch argument file outlives the start (tests shorten it) */                \
    X(double, argumentsFileSeconds, 60)                                                                      \
    /* social sign-in and top-up: Telegram's short-link host (the browser may open sign-in pages there;     \
       payment links must point there), named as host[:port] (no port: the https default) */               \
    X(std::string, telegramLinkHost, "t.me")

// A settings override that cannot be read or applied; what() names the file or the key.
class SettingsError : public DecodeError {
public:
    using DecodeError::DecodeError;
};

struct Settings {
#define KAVREL_SETTING_MEMBER(type, name, value) type name = value;
    KAVREL_SETTINGS_FIELDS(KAVREL_SETTING_MEMBER)
#undef KAVREL_SETTING_MEMBER

    // The compiled-in values, with the development override applied when this build allows it.
    // A malformed override file is an error (a developer asked for it), reported by throwing.
    static Settings load();
    // Applies the keys of a JSON object; throws SettingsError on an unknown key or a wrong type.
    void applyOverride(const std::string& jsonText);
};

} // namespace kavrel
