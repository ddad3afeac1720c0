#include "platform/files.h"

#include "support/test_paths.h"

#include <functional>
#include <gtest/gtest.h>

using namespace kavrel;
using kavrel::test::writeFile;

namespace {

int failureCode(const std::function<void()>& call) {
    try {
        call();
    } catch (const PlatformError& error) {
        return error.code;
    }
    return 0;
}

} // namespace

TEST(Files, RenameModesReplaceRefuseOrSwap) {
    test::TempDir dir;
    const fs::path a = dir / "a", b = dir / "b";
    struct Case {
        RenameMode mode;
        int code;                 // the failure, 0 for none
        std::optional<std::string> atA, atB;
    } cases[] = {
        {RenameMode::replace, 0, std::nullopt, "A"},
        {RenameMode::noReplace, EEXIST, "A", "B"},
        {RenameMode::exchange, 0, "B", "A"},
    };
    for (const Case& c : cases) {
        writeFile(a, "A");
        writeFile(b, "B");
        EXPECT_EQ(failureCode([&] { renameItem(a, b, {c.mode}); }), c.code) << static_cast<int>(c.mode);
        EXPECT_EQ(readFile(a), c.atA) << static_cast<int>(c.mode);
        EXPECT_EQ(readFile(b), c.atB) << static_cast<int>(c.mode);
    }
    // Without a target, only a swap fails.
    removeQuietly(b);
    EXPECT_EQ(failureCode([&] { renameItem(a, b, {RenameMode::exchange}); }), ENOENT);
    EXPECT_EQ(failureCode([&] { renameItem(a, b, {RenameMode::noReplace}); }), 0);
    EXPECT_EQ(readFile(b), "B");
}

TEST(Files, ANewFileOrLinkNeverReplacesWhatIsThere) {
    test::TempDir dir;
    writeFile(dir / "old", "old");
    fs::create_symlink(dir / "elsewhere", dir / "dangling");
    for (const char* name : {"old", "dangling"}) {
        EXPECT_EQ(failureCode([&] { openFile(dir / name, {OpenMode::createNew}); }), EEXIST) << name;
        EXPECT_EQ(failureCode([&] { linkNew(dir / "old", dir / name); }), EEXIST) << name;
    }
    EXPECT_FALSE(fs::exists(dir / "elsewhere")) << "nothing is written through the link";
    EXPECT_EQ(readFile(dir / "old"), "old");
}

TEST(Files, ExistenceFollowsLinksOnlyWhenAsked) {
    test::TempDir dir;
    fs::create_symlink(dir / "missing", dir / "dangling");
    writeFile(dir / "file", "");
    fs::create_symlink(dir / "file", dir / "link");
    EXPECT_TRUE(anythingAt(dir / "dangling", Links::noFollow));
    EXPECT_FALSE(anythingAt(dir / "dangling", Links::follow));
    EXPECT_TRUE(anythingAt(dir / "link", Links::follow));
    EXPECT_FALSE(anythingAt(dir / "missing", Links::noFollow));
}

TEST(Files, MakeFolderAcceptsAnExistingOneOnlyWhenToldTo) {
    test::TempDir dir;
    makeFolder(dir / "made", {fs::perms(0700)});
    EXPECT_EQ(fs::status(dir / "made").permissions() & fs::perms::all, fs::perms(0700));
    EXPECT_EQ(failureCode([&] { makeFolder(dir / "made"); }), EEXIST);
    EXPECT_EQ(failureCode([&] { makeFolder(dir / "made", {fs::perms(0700), IfFolderExists::accept}); }), 0);
}

TEST(Files, WholeFileReadsAndWritesRoundTrip) {
    test::TempDir dir;
    std::string bytes(200'000, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
    atomicWrite(dir / "big", bytes, fs::perms(0600));
    EXPECT_EQ(readFileOrThrow(dir / "big"), bytes);
    EXPECT_EQ(fs::status(dir / "big").permissions() & fs::perms::all, fs::perms(0600)) << "the umask does not apply";
    EXPECT_EQ(failureCode([&] { readFileOrThrow(dir.path()); }), EISDIR);
    EXPECT_EQ(readFile(dir / "none"), std::nullopt);
}
