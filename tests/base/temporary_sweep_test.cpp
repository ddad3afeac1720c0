#include "base/temporary_sweep.h"

#include "core/crypto.h"
#include "support/test_paths.h"

#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <vector>

using namespace kavrel;
using test::TempDir;
using test::writeFile;

namespace {

std::set<std::string> everythingBelow(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        names.insert(entry.path().lexically_relative(folder).string());
    return names;
}

} // namespace

TEST(TemporarySweep, TellsItsOwnNamesFromThePlayers) {
    const std::string uuid = uuidString();
    for (const std::string& name : std::vector<std::string>{
             "." + uuid + ".part", "." + uuid + ".partial", ".optifine-" + uuid + ".part",
             ".orvanta-" + uuid + ".partial", ".7d1b1f4e-0c1a-4b4e-9b1e-3c2d1e0f9a8b.part"})
        EXPECT_TRUE(isTemporaryFileName(name)) << name;
    for (const std::string& name :
         std::vector<std::string>{uuid + ".part", "." + uuid, "." + uuid + ".part.jar", "x." + uuid + ".part",
                                  ".-" + uuid + ".part", ".Mine-" + uuid + ".part", ".notes.part",
                                  "." + uuid.substr(1) + ".part", ".kavrelgames-stage-" + uuid})
        EXPECT_FALSE(isTemporaryFileName(name)) << name;
    EXPECT_TRUE(isStagingFolderName(".kavrelgames-stage-" + uuid));
    EXPECT_TRUE(isStagingFolderName("Java-" + uuid));
    EXPECT_FALSE(isStagingFolderName("kavrelgames-stage-" + uuid));
    EXPECT_FALSE(isStagingFolderName("Java-17"));
}

TEST(TemporarySweep, RemovesOnlyTheLaunchersLeftoversInItsOwnFolders) {
    TempDir temp;
    const fs::path storage = temp / "Kavrel Games";
    const fs::path library = storage / "Instances";
    const fs::path outside = temp / "outside";
    const fs::path game = library / "kavrelgames-belqar/.minecraft";
    auto tmp = [] { return "." + uuidString() + ".part"; };

    const std::set<fs::path> leftovers = {
        storage / tmp(),
        storage / "Auth" / tmp(),
        storage / "Runtime/minecraft-1.20.1/libraries/com/example/lib" / tmp(),
        storage / ("Runtime/minecraft-1.20.1/Java-" + uuidString()) / "java.tar.gz",
        library / (".kavrelgames-stage-" + uuidString()) / "unpacked/Belqar/mmc-pack.json",
        library / "kavrelgames-belqar" / tmp(),
        game / "mods" / (".orvanta-" + uuidString() + ".partial"),
        game / "mods" / (".optifine-" + uuidString() + ".part"),
        game / "mods/extras" / tmp(),
        game / "config" / tmp(),
    };
    const std::set<fs::path> kept = {
        storage / "Downloads/Belqar.zip.partial",
        storage / "library-location",
        game / "saves/World" / tmp(),
        game / "mods/notes.part",
        game / "mods" / ("mine." + uuidString() + ".part"),
        library / "Someone Else" / tmp(),
        outside / tmp(),
        outside / "inside-a-linked-stage/file",
    };
    for (const fs::path& file : leftovers)
        writeFile(file, "left over");
    for (const fs::path& file : kept)
        writeFile(file, "keep");
    const auto old = fs::file_time_type::clock::now() - std::chrono::hours(1);
    // A killed run's files and folders were last changed before this start.
    for (const fs::path& file : leftovers)
        for (fs::path path = file; path != temp.path(); path = path.parent_path())
            fs::last_write_time(path, old);
    for (const fs::path& file : kept)
        fs::last_write_time(file, old);
    // Links are neither followed nor removed, whatever their names.
    fs::create_directories(library / "kavrelgames-pelk-m/.minecraft");
    fs::create_directory_symlink(outside, library / "kavrelgames-pelk-m/.minecraft/mods");
    fs::create_directory_symlink(outside, storage / "Runtime/linked");
    fs::create_directory_symlink(outside, library / (".kavrelgames-stage-" + uuidString()));
    fs::create_symlink(*kept.rbegin(), game / "mods" / tmp());
    // This run's own write in progress, begun just before the sweep.
    const fs::path current = storage / tmp();
    writeFile(current, "being written");

    const auto before = everythingBelow(temp.path());
    sweepTemporaries(storage, library, fs::file_time_type::clock::now());

    std::set<std::string> expected = before;
    for (const fs::path& file : leftovers) {
        expected.erase(file.lexically_relative(temp.path()).string());
        // The staging folders go whole.
        for (fs::path folder = file.parent_path(); folder != temp.path(); folder = folder.parent_path())
            if (isStagingFolderName(folder.filename().string()))
                std::erase_if(expected, [&](const std::string& name) {
                    return name.starts_with(folder.lexically_relative(temp.path()).string());
                });
    }
    EXPECT_EQ(everythingBelow(temp.path()), expected);
    EXPECT_TRUE(fs::exists(current));
    for (const fs::path& file : kept)
        EXPECT_TRUE(fs::exists(file)) << file;
}
