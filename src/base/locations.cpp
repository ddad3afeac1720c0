#include "base/locations.h"

#include "base/library_layout.h"

namespace kavrel {

namespace {
fs::path applicationSupport(const fs::path& home) { return home / "Library/Application Support"; }
} // namespace

Locations Locations::forHome(const fs::path& home, fs::path resources) {
    return {applicationSupport(home) / "Kavrel Games", applicationSupport(home) / "PrismLauncher",
            std::move(resources)};
}

fs::path Locations::instances() const { return libraryFolder(storage, locationFile()); }

fs::path Locations::instance(const GamePack& pack) const { return instanceFolder(instances(), pack); }

} // namespace kavrel
