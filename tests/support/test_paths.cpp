#include "support/test_paths.h"

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <system_error>

namespace kavrel::test {

std::filesystem::path sourceDir() { return KAVREL_TEST_SOURCE_DIR; }
std::filesystem::path binaryDir() { return KAVREL_TEST_BINARY_DIR; }
std::filesystem::path launcherExecutable() { return binaryDir() / "kavrel-launcher"; }
std::filesystem::path builtResources() { return binaryDir() / "resources"; }

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kavrel-test-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code error;
    // Tests may leave read-only folders behind; make them writable before removing.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        if (it->is_directory(error) && !it->is_symlink(error))
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, error);
    }
    std::filesystem::remove_all(path_, error);
}

void writeFile(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

} // namespace kavrel::test
