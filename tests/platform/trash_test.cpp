// The system Trash through GIO, kept inside the test by its data folder.
#include "core/errors.h"
#include "platform/files.h"
#include "platform/trash.h"
#include "support/test_paths.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace kavrel;

TEST(Trash, AnItemGoesToTheUsersTrashAndAMissingOneIsAnError) {
    test::TempDir dir;
    ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
    EXPECT_THROW(moveToTrash(dir / "missing"), PlatformError);
    test::writeFile(dir / "old.txt", "old");
    moveToTrash(dir / "old.txt");
    EXPECT_FALSE(fs::exists(dir / "old.txt"));
    EXPECT_EQ(readFile(dir / "data/Trash/files/old.txt"), "old");
}
