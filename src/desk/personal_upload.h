#pragma once
// Mod jars the page hands over in Base64 chunks, kept in a content-addressed cache: "cache/local" of
// the personal folder holds hash + ".part" while a jar arrives and hash + ".jar" once it verified.
#include "core/fs.h"
#include "core/json.h"

#include <cstdint>

namespace kavrel {

inline constexpr const char* kModReadFailed = "Ошибка чтения мода.";
inline constexpr const char* kModNotAFile = "Проверь файл мода.";
inline constexpr const char* kModOutOfOrder = "Повтори добавление мода.";
inline constexpr const char* kModDamaged = "Файл мода повреждён.";

inline constexpr size_t kJarChunkCharacters = 1'500'000;
inline constexpr std::uint64_t kJarLimit = 268'435'456;

// The folder of verified mod jars, by SHA-256.
inline fs::path localModCache(const fs::path& personalRoot) { return personalRoot / "cache/local"; }

// Appends one chunk of the "personal-jar" body ({hash, offset, data, last}) to its part file; the last
// chunk moves the part into place as the jar once its SHA-256 equals `hash`. Chunks must arrive in
// order: each one continues the part file exactly. Blocks; runs on `worker`. Throws LauncherError with
// one of the texts above or the file system's error.
void receiveJar(const fs::path& personalRoot, const Json& body);

} // namespace kavrel
