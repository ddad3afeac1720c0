#include "base/library_layout.h"
#include "platform/files.h"

namespace kavrel {

fs::path libraryFolder(const fs::path& storage, const fs::path& locationFile) {
    static const std::string suffix = std::string("/") + kLibraryFolderName;
    if (auto text = readFile(locationFile); text && text->starts_with('/') && text->ends_with(suffix))
        return fs::path(*text);
    return storage / "Instances";
}

fs::path instanceFolder(const fs::path& library, const GamePack& pack) { return library / ("kavrelgames-" + pack.id); }

fs::path gameFolder(const fs::path& instance) {
    std::error_code error;
    fs::path dotted = instance / ".minecraft";
    fs::path plain = instance / "minecraft";
    if (!fs::exists(dotted, error) && fs::exists(plain, error)) return plain;
    return dotted;
}

bool isInstalled(const fs::path& instance) {
    std::error_code error;
    return fs::exists(instance / "mmc-pack.json", error);
}

} // namespace kavrel
