#pragma once
// Fixtures the tests run or serve: the Forge-installer stand-in built by tests/fixtures, and
// Temurin-shaped Java archives made on demand.
#include <filesystem>
#include <string>

namespace kavrel::test {

// The Forge-installer stand-in jar (see tests/fixtures/forge_installer).
std::filesystem::path forgeInstallerJar();

// The game stand-in jar (see tests/fixtures/game): main class net.minecraft.client.main.Main.
std::filesystem::path gameJar();

// This machine's java executable, the one the build found.
std::filesystem::path hostJava();

enum class JavaArchiveShape {
    runnable,      // Contents/Home/bin/java is an executable script that runs hostJava()
    notExecutable, // the same script without execute permission
    withoutJava,   // Contents/Home/bin holds no java at all
};

// Writes `name` in `folder`: a tar.gz laid out like the Temurin macOS JRE, one top folder
// "jdk-17.0.21.1+2-jre" holding Contents/Home/bin/java and Contents/Home/release. Returns its path.
std::filesystem::path makeJavaArchive(const std::filesystem::path& folder, JavaArchiveShape shape,
                                      const std::string& name = "java.tar.gz");

// The text of Contents/Home/release in every archive from makeJavaArchive, to tell an installed
// archive from anything that was there before.
inline constexpr const char* kJavaArchiveRelease = "JAVA_VERSION=\"17.0.21.1\"\n";

} // namespace kavrel::test
