#pragma once
// The Java 17 the game and the Forge installer run on: an installed one, the launcher's private
// runtime, or a freshly downloaded and checked Temurin 17 JRE that becomes the private runtime.
#include "base/settings.h"
#include "core/fs.h"
#include "runtime/download_engine.h"

#include <string>

namespace kavrel {

// The private runtime in the runtime folder, laid out as a macOS Java bundle.
inline constexpr const char* kPrivateJava = "Java-x64";
inline constexpr const char* kBundleJava = "Contents/Home/bin/java";

// Where the Temurin archive lives below the release archive's address prefix (setting temurinArchive).
inline constexpr const char* kTemurinArchivePath =
    "releases/download/jdk-17.0.21.1%2B2/OpenJDK17U-jre_x64_mac_hotspot_17.0.21.1_2.tar.gz";

inline constexpr const char* kDownloadingJava = "Скачиваем Java 17…";
inline constexpr const char* kJavaDownloadFailed =
    "Не удалось загрузить Java 17. Проверьте сеть и повторите запуск.";
inline constexpr const char* kJavaCheckFailed = "Проверка Java 17 не прошла.";
inline constexpr const char* kJavaNotInArchive = "В архиве не найдено исполняемое окружение Java 17.";

// The Temurin archive's full address.
std::string javaArchiveUrl(const Settings& settings);

// The path of a java executable: the installed Java 17 the locator (setting javaLocator) names, else
// the private runtime in the runtime folder, else a downloaded one installed as the private runtime.
// Blocks; run it on the preparation thread. Throws LauncherError or the file system's error.
fs::path findJava(const RuntimeContext& context);

} // namespace kavrel
