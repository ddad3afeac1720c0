#pragma once
// A game runtime shaped like the real Minecraft 1.20.1 one, with synthetic content: 3,598 asset
// objects, the 60 libraries of the shipped metadata and the client jar, all present and valid.
#include "runtime/metadata.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kavrel::bench {

// Where each kind of file lives on the stores the benchmark plays.
inline constexpr const char* kAssetStore = "resources.download.localhost";
inline constexpr const char* kLibraryStore = "libraries.minecraft.localhost";
inline constexpr const char* kClientStore = "piston-data.mojang.localhost";

struct RuntimeShape {
    std::vector<std::uint64_t> assets;
    // Path relative to the libraries folder, and size.
    std::vector<std::pair<std::string, std::uint64_t>> libraries;
    std::uint64_t clientJar = 0;
    std::string assetSource;
    std::string librarySource;
};

// Asset sizes from a public asset index when one is given, else a built-in distribution of the same
// shape (about 650 MB); library and client jar sizes from the shipped metadata documents under
// `resources` when given, else synthetic ones.
RuntimeShape loadShape(const std::optional<std::filesystem::path>& assetIndex,
                       const std::optional<std::filesystem::path>& resources);

struct RuntimeFile {
    std::string host;
    std::string urlPath;
    std::string target; // relative to the runtime folder
    std::uint64_t size = 0;
    std::string sha1;
};

// Writes every file of the shape below `runtime` (in parallel) and answers what it wrote.
std::vector<RuntimeFile> writeRuntime(const std::filesystem::path& runtime, const RuntimeShape& shape);

// The transfers of those files, fetched from `origin(host)` + urlPath.
std::vector<Download> planFor(const std::vector<RuntimeFile>& files,
                              const std::function<std::string(const std::string& host)>& origin);

} // namespace kavrel::bench
