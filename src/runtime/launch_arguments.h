#pragma once
// The complete argument list the game's java is started with: JVM options, the launcher's own system
// properties, the authentication endpoints, class path and main class, the player's identity and the
// window size.
#include "base/start_values.h"
#include "core/fs.h"
#include "runtime/forge.h"
#include "services/game_credential.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kavrel {

inline constexpr const char* kModLeaseRefused =
    "Служба Orvanta не выдала допуск. Войди в Kavrel Games заново.";

// Which of the built-in packs a launch is for; every other pack is plain. Told apart by the pack's id.
enum class PackKind { belqar, pelkm, dravik, plain };

// Everything the list is built from.
struct LaunchInputs {
    PackKind pack = PackKind::plain;
    // Present exactly when the pack uses Forge: its main class and extra JVM and game arguments.
    std::optional<ForgeLaunch> forge;
    // `Library.path` of each class-path library, in order; a library listed twice stands twice.
    std::vector<std::string> classPath;
    // The shared runtime folder (its "libraries", "assets" and the client jar).
    fs::path runtime;
    // The pack's game folder, which holds the copied start-up jars.
    fs::path game;
    // The application's resources (the Dock icons under "Runtime/").
    fs::path resources;
    // The server activity ledger the main pack's activity mod writes.
    fs::path activityLedger;
    // The asset index id of the Minecraft metadata.
    std::string assetIndex;
    // Installed memory in bytes.
    std::uint64_t physicalMemory = 0;
    std::optional<GameCredential> credential;
    // The player's name when there is no credential.
    std::string nickname;
    GameWindowSize size;
    // "host:port" of the server to join, when the destination has one.
    std::optional<std::string> destination;
    // The maker's authentication service URL, as an absolute string.
    std::string authService;
    // Origins ("https://host") of the public Minecraft authentication server and account API.
    std::string minecraftAuthOrigin;
    std::string minecraftAccountOrigin;
    // The PELK M Dock-icon number, 1 to 3.
    int style = 1;
};

// The whole list, in its order. Throws LauncherError(kModLeaseRefused) for the main pack without a
// well-formed lease, and GameAuthError "signin_required" for PELK M and Dravik without a credential.
std::vector<std::string> launchArguments(const LaunchInputs& inputs);

// The main pack's lease, checked for its form. Throws LauncherError(kModLeaseRefused) when the credential
// or its lease is missing or malformed. The preparation calls it before it copies the start-up agent.
const std::string& checkedModLease(const std::optional<GameCredential>& credential);

// The name-based (version 3) UUID of "OfflinePlayer:" + nickname, as 32 lower-case hexadecimal digits.
std::string offlineUUID(std::string_view nickname);

} // namespace kavrel
