#pragma once
// Turns the shipped metadata documents into the class path and the list of transfers into the
// runtime folder. No network access: everything comes from the documents and fixed facts.
#include "runtime/metadata.h"

#include <string_view>
#include <vector>

namespace kavrel {

// The operating system the launcher evaluates library rules for.
inline constexpr std::string_view kLauncherPlatform = "osx";

// The revision of the public 1.20.1 version document stored beside the client jar for the Forge
// installer; the launcher never reads it.
inline constexpr std::string_view kVersionDocumentSha1 = "2a5ae2aba40fb5eaba6f00148809474a619b0b57";

inline constexpr const char* kMissingMinecraftMetadata = "Отсутствуют метаданные Minecraft.";

// The class path in order: Forge's libraries (unfiltered; empty without Forge), then LWJGL's and
// Minecraft's that apply on macOS; only libraries with an artifact. Duplicates stay: a library listed
// by Forge and by Minecraft stands twice, as the game expects.
std::vector<Library> classLibraries(const Components& minecraft, const Components& lwjgl,
                                    const Components* forge);

// The game files to fetch, in order: Forge's maven files, then the class-path libraries (each path
// once, the first occurrence wins), then the client jar, the version document and the asset index.
// `forge` is null for a plain pack. `metadataOrigin` is the public version metadata store (scheme and
// host, no trailing slash); `versionDocumentSha1` the version document's revision, which names it there.
// Throws LauncherError(kMissingMinecraftMetadata) when `minecraft` lacks its asset index or a client jar
// artifact.
std::vector<Download> planRuntimeDownloads(const Components& minecraft, const Components& lwjgl,
                                           const Components* forge, const fs::path& existingCache,
                                           std::string_view metadataOrigin,
                                           std::string_view versionDocumentSha1 = kVersionDocumentSha1);

// One transfer per distinct object hash, in ascending hash order (thousands of small files; the order
// keeps each two-digit folder together). `assetOrigin` is the public asset store, no trailing slash.
std::vector<Download> planAssetDownloads(const AssetIndex& index, const fs::path& existingCache,
                                         std::string_view assetOrigin);

} // namespace kavrel
