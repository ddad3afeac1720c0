#pragma once
// Where the tests find the project and the built launcher, and a temporary folder per test.
#include <filesystem>
#include <string>

namespace kavrel::test {

std::filesystem::path sourceDir();
std::filesystem::path binaryDir();
// The built launcher executable and the resources copied beside it.
std::filesystem::path launcherExecutable();
std::filesystem::path builtResources();

// A fresh folder removed when the object goes away.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// Writes a file (creating its folders).
void writeFile(const std::filesystem::path& path, const std::string& bytes);

} // namespace kavrel::test
