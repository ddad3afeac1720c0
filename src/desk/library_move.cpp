#include "desk/library_move.h"

#include "base/library_layout.h"
#include "core/errors.h"
#include "platform/files.h"
#include "platform/process_runner.h"

namespace kavrel {

namespace {

fs::path resolved(const fs::path& path) {
    std::error_code error;
    fs::path canonical = fs::weakly_canonical(path, error);
    return error ? path : canonical;
}

bool insideOf(const fs::path& folder, const fs::path& path) {
    std::string prefix = resolved(folder).string();
    if (!prefix.ends_with("/")) prefix += "/";
    return path.string().starts_with(prefix);
}

// Every regular file below the instance must have the same digest in the copy. Links are compared by
// nothing: they were copied as links and point where they pointed.
void checkCopy(const fs::path& source, const fs::path& copy) {
    std::error_code error;
    fs::recursive_directory_iterator walk(source, error);
    if (error) throw LauncherError(kFolderUnavailable);
    for (; walk != fs::recursive_directory_iterator(); walk.increment(error)) {
        if (error) throw LauncherError(kFolderUnavailable);
        std::error_code typeError;
        if (!fs::is_regular_file(walk->symlink_status(typeError))) continue;
        fs::path relative = walk->path().lexically_relative(source);
        if (digest(walk->path()) != digest(copy / relative)) throw LauncherError(kCopyCheckFailed);
    }
    if (error) throw LauncherError(kFolderUnavailable);
}

} // namespace

fs::path libraryTarget(const fs::path& chosen) {
    return resolved(chosen) / kLibraryFolderName;
}

void moveLibrary(const LibraryMove& move, const std::optional<fs::path>& target) {
    if (!target) throw LauncherError(kChooseEmptyFolder);
    std::error_code error;
    if (fs::exists(fs::symlink_status(*target, error))) throw LauncherError(kChooseEmptyFolder);
    if (insideOf(move.library, *target) || target->string().find(':') != std::string::npos)
        throw LauncherError(kChooseEmptyFolder);

    if (!fs::create_directory(*target, error) && !error) error = std::make_error_code(std::errc::file_exists);
    if (error) throwSystemError(error, target->string());
    fs::path copy = *target / move.instance.filename();
    fs::copy(move.instance, copy, fs::copy_options::recursive | fs::copy_options::copy_symlinks, error);
    if (error) throwSystemError(error, move.instance.string());
    if (move.copied) move.copied(copy);

    checkCopy(move.instance, copy);
    atomicWrite(move.locationFile, target->string());
    move.trash(move.instance);
}

} // namespace kavrel
