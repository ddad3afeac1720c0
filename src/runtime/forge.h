#pragma once
// Which loader a pack instance needs, the one-time offline installation of the Forge client into the
// shared runtime folder, and the launch parameters Forge's installer carries.
#include "core/fs.h"

#include <string>
#include <vector>

namespace kavrel {

// The Forge installer, relative to the libraries folder. It arrives with the other Forge files of
// "Runtime/forge.json" and is never fetched on its own.
inline constexpr const char* installerPath =
    "net/minecraftforge/forge/1.20.1-47.4.28/forge-1.20.1-47.4.28-installer.jar";
// What the installer produces, relative to the libraries folder: its presence means it finished.
inline constexpr const char* kForgeClientJar =
    "net/minecraftforge/forge/1.20.1-47.4.28/forge-1.20.1-47.4.28-client.jar";

// Files in the runtime folder.
inline constexpr const char* kForgeMarker = "forge-47.4.28.ready";
inline constexpr const char* kLauncherProfiles = "launcher_profiles.json";
inline constexpr const char* kForgeInstallLog = "forge-install.log";

inline constexpr const char* kOnlyMinecraft1201 = "Эта версия лаунчера поддерживает сборки Minecraft 1.20.1.";
inline constexpr const char* kOnlyPlainOrForge =
    "Поддерживаются сборки 1.20.1 без загрузчика или с Forge 47.4.28.";
inline constexpr const char* kForgeInstallFailed = "Forge не установился. Журнал находится в папке Runtime.";
inline constexpr const char* kForgeClientMissing = "Forge не подготовил файлы клиента.";
inline constexpr const char* kForgeParametersUnreadable = "Не удалось прочитать параметры Forge.";

// False for plain Minecraft 1.20.1, true for Forge 47.4.28, read from the instance's "mmc-pack.json".
// Throws the read or JSON error as is, LauncherError for any other version or loader.
bool gameUsesForge(const fs::path& instance);

// Installs the Forge client into `runtime` unless the marker and the client jar are both there, by
// running the installer in offline mode with `java`. `libraries` is the runtime's libraries folder.
// Blocks while the installer runs. Throws LauncherError when it fails or leaves no client jar.
void installForge(const fs::path& java, const fs::path& libraries, const fs::path& runtime);

// Forge's main class and arguments, as its installer's embedded version document gives them.
struct ForgeLaunch {
    std::string mainClass;
    // With the libraries folder, the class path separator and the version name filled in.
    std::vector<std::string> jvmArguments;
    // As the document has them.
    std::vector<std::string> gameArguments;
};

// Reads "version.json" out of the installer in `libraries`. Throws the runner's or the JSON error,
// or LauncherError when the document has the wrong shape.
ForgeLaunch forgeLaunch(const fs::path& libraries);

} // namespace kavrel
