#include "runtime/download_plan.h"

#include "core/errors.h"

#include <set>
#include <unordered_set>

namespace kavrel {

std::vector<Library> classLibraries(const Components& minecraft, const Components& lwjgl,
                                    const Components* forge) {
    std::vector<Library> result;
    auto add = [&](const Library& library) {
        if (library.downloads.artifact) result.push_back(library);
    };
    if (forge)
        for (const auto& library : forge->libraries)
            add(library);
    for (const auto* list : {&lwjgl.libraries, &minecraft.libraries})
        for (const auto& library : *list)
            if (library.applies(kLauncherPlatform)) add(library);
    return result;
}

std::vector<Download> planRuntimeDownloads(const Components& minecraft, const Components& lwjgl,
                                           const Components* forge, const fs::path& existingCache,
                                           std::string_view metadataOrigin,
                                           std::string_view versionDocumentSha1) {
    if (!minecraft.assetIndex || !minecraft.mainJar || !minecraft.mainJar->downloads.artifact)
        throw LauncherError(kMissingMinecraftMetadata);

    std::vector<Download> plan;
    std::unordered_set<std::string> planned;
    auto planLibrary = [&](const Library& library) {
        if (!library.downloads.artifact) return;
        std::string path = library.path();
        if (!planned.insert(path).second) return;
        plan.push_back(
            {*library.downloads.artifact, "libraries/" + path, existingCache / "libraries" / path});
    };
    if (forge && forge->mavenFiles)
        for (const auto& library : *forge->mavenFiles)
            planLibrary(library);
    for (const auto& library : classLibraries(minecraft, lwjgl, forge))
        planLibrary(library);

    plan.push_back({*minecraft.mainJar->downloads.artifact, "versions/1.20.1/1.20.1.jar",
                    existingCache / "libraries/com/mojang/minecraft/1.20.1/minecraft-1.20.1-client.jar"});
    std::string versionSha1(versionDocumentSha1);
    plan.push_back({Artifact{std::string(metadataOrigin) + "/v1/packages/" + versionSha1 + "/1.20.1.json",
                             versionSha1, std::nullopt},
                    "versions/1.20.1/1.20.1.json", std::nullopt});
    const auto& index = *minecraft.assetIndex;
    std::string indexPath = "assets/indexes/" + index.id + ".json";
    plan.push_back({Artifact{index.url, index.sha1, index.size}, indexPath, existingCache / indexPath});
    return plan;
}

std::vector<Download> planAssetDownloads(const AssetIndex& index, const fs::path& existingCache,
                                         std::string_view assetOrigin) {
    std::set<std::string> hashes;
    for (const auto& [name, object] : index.objects)
        hashes.insert(object.hash);
    std::vector<Download> plan;
    plan.reserve(hashes.size());
    for (const auto& hash : hashes) {
        std::string relative = hash.substr(0, 2) + "/" + hash;
        std::string path = "assets/objects/" + relative;
        plan.push_back({Artifact{std::string(assetOrigin) + "/" + relative, hash, std::nullopt}, path,
                        existingCache / path});
    }
    return plan;
}

} // namespace kavrel
