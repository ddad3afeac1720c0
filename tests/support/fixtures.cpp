#include "support/fixtures.h"

#include "platform/process_runner.h"
#include "support/test_paths.h"

#include <stdexcept>

namespace kavrel::test {

namespace fs = std::filesystem;

fs::path forgeInstallerJar() {
    return binaryDir() / "tests/fixtures/forge-installer.jar";
}

fs::path gameJar() {
    return binaryDir() / "tests/fixtures/game.jar";
}

fs::path hostJava() {
#ifdef KAVREL_FIXTURE_JAVA
    return KAVREL_FIXTURE_JAVA;
#else
    throw std::runtime_error("the build found no Java; the Java fixtures are unavailable");
#endif
}

fs::path makeJavaArchive(const fs::path& folder, JavaArchiveShape shape, const std::string& name) {
    const std::string top = "jdk-17.0.21.1+2-jre";
    fs::path work = folder / (name + ".content");
    fs::path home = work / top / "Contents/Home";
    writeFile(home / "release", kJavaArchiveRelease);
    fs::create_directories(home / "bin");
    if (shape != JavaArchiveShape::withoutJava) {
        fs::path java = home / "bin/java";
        writeFile(java, "#!/bin/sh\nexec '" + hostJava().string() + "' \"$@\"\n");
        fs::permissions(java, shape == JavaArchiveShape::runnable ? fs::perms(0755) : fs::perms(0644));
    }
    fs::path archive = folder / name;
    kavrel::run("/usr/bin/tar", {"-czf", archive.string(), "-C", work.string(), top});
    fs::remove_all(work);
    return archive;
}

} // namespace kavrel::test
