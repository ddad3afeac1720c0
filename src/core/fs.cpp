#include "core/fs.h"

#include "core/crypto.h"
#include "core/errors.h"

namespace kavrel {

fs::path hiddenTempPath(const fs::path& folder, std::string_view suffix) {
    // Built by appending: GCC 12 misreads `"." + string` at -O3 as an overlapping copy (-Wrestrict).
    std::string name = uuidString();
    name.insert(name.begin(), '.');
    name.append(suffix);
    return folder / name;
}

void createFolders(const fs::path& folder) {
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) throwSystemError(error, folder.string());
}

void removeQuietly(const fs::path& path) noexcept {
    std::error_code error;
    fs::remove_all(path, error);
}

bool anythingAt(const fs::path& path, Links links) {
    std::error_code error;
    return fs::exists(links == Links::follow ? fs::status(path, error) : fs::symlink_status(path, error));
}

} // namespace kavrel
