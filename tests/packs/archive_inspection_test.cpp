#include "packs/archive_inspection.h"

#include "platform/files.h"
#include "platform/process_runner.h"
#include "platform/files.h"
#include "core/errors.h"
#include "support/test_paths.h"
#include "support/zip_builder.h"

#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <optional>
#include <set>

using namespace kavrel;
using namespace kavrel::test;

namespace {

// What the inspection makes of an archive: the folder it returns, or the sentence it refuses with.
std::string outcome(const fs::path& archive) {
    try {
        return "folder \"" + inspect(archive) + "\"";
    } catch (const LauncherError& error) {
        return error.errorDescription;
    }
}

std::string folder(const std::string& name) {
    return "folder \"" + name + "\"";
}

const std::string refused = kNotPlainArchive;

// An archive made by zip from a folder tree. Each path is a file holding "x", a folder when it ends in
// "/", or a symbolic link when written "name -> target" (zip -y stores the link itself).
struct TreeCase {
    const char* what;
    std::vector<std::string> paths;
    std::string expected;
};
void PrintTo(const TreeCase& row, std::ostream* out) {
    *out << row.what;
}

fs::path zipTree(const TempDir& temp, const std::vector<std::string>& paths) {
    fs::path tree = temp / "tree";
    std::set<std::string> top;
    for (const std::string& path : paths) {
        top.insert(path.substr(0, path.find('/')));
        size_t arrow = path.find(" -> ");
        if (arrow != std::string::npos) {
            fs::create_directories((tree / path.substr(0, arrow)).parent_path());
            fs::create_symlink(path.substr(arrow + 4), tree / path.substr(0, arrow));
        } else if (path.ends_with('/')) {
            fs::create_directories(tree / path);
        } else {
            writeFile(tree / path, "x");
        }
    }
    fs::path archive = temp / "pack.zip";
    zipFolder(tree, archive, {"-q", "-r", "-y", "-0"}, {top.begin(), top.end()});
    return archive;
}

class TreeArchives : public testing::TestWithParam<TreeCase> {};

TEST_P(TreeArchives, InspectionFindsTheInstanceOrRefuses) {
    TempDir temp;
    EXPECT_EQ(outcome(zipTree(temp, GetParam().paths)), GetParam().expected) << GetParam().what;
}

INSTANTIATE_TEST_SUITE_P(
    ArchiveInspection, TreeArchives,
    testing::Values(
        TreeCase{"instance at the top: no name needs a common folder",
                 {"mmc-pack.json", "instance.cfg", ".minecraft/mods/a.jar", "notes/"},
                 folder("")},
        TreeCase{"instance in a folder",
                 {"Pack/mmc-pack.json", "Pack/.minecraft/mods/a.jar", "Pack/.minecraft/config/"},
                 folder("Pack")},
        TreeCase{"resource forks beside the instance folder",
                 {"Pack/mmc-pack.json", "__MACOSX/Pack/._mmc-pack.json"},
                 folder("Pack")},
        TreeCase{"Cyrillic and accented names that stay distinct",
                 {"Сборка/mmc-pack.json", "Сборка/моды/Мод.jar", "Сборка/моды/мод2.jar",
                  "Сборка/\u00e9t\u00e9.txt", "Сборка/e\u0301.txt", "Сборка/a^b.txt"},
                 folder("Сборка")},
        TreeCase{"a file beside the instance folder", {"Pack/mmc-pack.json", "readme.txt"}, refused},
        TreeCase{"a folder whose name only begins like the instance's",
                 {"Pack/mmc-pack.json", "Pack2/a.jar"},
                 refused},
        TreeCase{
            "resource forks in another letter case", {"Pack/mmc-pack.json", "__macosx/Pack/._a"}, refused},
        TreeCase{"names differing only in case",
                 {"Pack/mmc-pack.json", "Pack/mods/A.jar", "Pack/mods/a.jar"},
                 refused},
        TreeCase{"folders differing only in case",
                 {"Pack/mmc-pack.json", "Pack/Mods/a.jar", "Pack/mods/b.jar"},
                 refused},
        TreeCase{"Cyrillic names differing only in case",
                 {"Pack/mmc-pack.json", "Pack/Мод.jar", "Pack/мод.jar"},
                 refused},
        TreeCase{"names differing only in normalisation",
                 {"Pack/mmc-pack.json", "Pack/\u00e9.jar", "Pack/e\u0301.jar"},
                 refused},
        TreeCase{"names differing in case and normalisation",
                 {"Pack/mmc-pack.json", "Pack/\u00c9.jar", "Pack/e\u0301.jar"},
                 refused},
        TreeCase{"the description three levels deep", {"Pack/sub/mmc-pack.json"}, refused},
        TreeCase{"descriptions at the top and in a folder", {"mmc-pack.json", "Pack/mmc-pack.json"}, refused},
        TreeCase{"descriptions in two folders", {"A/mmc-pack.json", "B/mmc-pack.json"}, refused},
        TreeCase{"no description", {"Pack/instance.cfg"}, refused},
        TreeCase{"the description in another letter case", {"Pack/MMC-PACK.JSON"}, refused},
        TreeCase{"a symbolic link with a harmless name",
                 {"Pack/mmc-pack.json", "Pack/config -> mmc-pack.json"},
                 refused},
        TreeCase{"a tab in a name", {"Pack/mmc-pack.json", "Pack/mods/a\tb.jar"}, refused},
        TreeCase{"a line feed in a name", {"Pack/mmc-pack.json", "Pack/mods/a\nb.jar"}, refused},
        TreeCase{
            "a line feed that starts a fake entry line",
            {"Pack/mmc-pack.json", "Pack/a\n-rw-r--r--  3.0 unx        1 tx        1 stor 24-Jan-01 00:00 b"},
            refused},
        TreeCase{"a carriage return in a name", {"Pack/mmc-pack.json", "Pack/a\rb"}, refused},
        TreeCase{"a control byte in a name",
                 {"Pack/mmc-pack.json", "Pack/a\x01"
                                        "b"},
                 refused},
        TreeCase{"an escape sequence in a name", {"Pack/mmc-pack.json", "Pack/\x1b[31mred"}, refused},
        TreeCase{"a control byte zipinfo shows as a backslash",
                 {"Pack/mmc-pack.json", "Pack/a\x1c"
                                        "b"},
                 refused},
        // zipinfo shows a tab as "^I"; a name with those two characters cannot be told from one with a tab.
        TreeCase{"a caret pair that reads like an escaped control character",
                 {"Pack/mmc-pack.json", "Pack/a^Ib"},
                 refused}));

// An archive written entry by entry, for kinds, names and sizes zip does not make from a folder.
struct EntryCase {
    const char* what;
    std::vector<ZipEntry> entries;
    std::string expected;
};
void PrintTo(const EntryCase& row, std::ostream* out) {
    *out << row.what;
}

// An "ASi" Unix extra field: CRC, mode, link size, uid, gid, link target.
std::string asiField(std::uint16_t mode, const std::string& link) {
    std::string data(10, '\0');
    data[4] = static_cast<char>(mode & 0xff);
    data[5] = static_cast<char>(mode >> 8);
    data[6] = static_cast<char>(link.size());
    data += std::string(4, '\0') + link;
    std::string field = {'\x6e', '\x75', static_cast<char>(data.size()), '\0'};
    return field + data;
}

std::vector<ZipEntry> instanceWith(std::vector<ZipEntry> extra) {
    std::vector<ZipEntry> entries = {{"Pack/", "", 0, 040755}, {"Pack/mmc-pack.json", "{}"}};
    entries.insert(entries.end(), extra.begin(), extra.end());
    return entries;
}

// With the description at the top no name has to share a folder, so only the name checks stand
// between an unsafe name and the unpacking.
std::vector<ZipEntry> topInstanceWith(std::vector<ZipEntry> extra) {
    extra.insert(extra.begin(), {"mmc-pack.json", "{}"});
    return extra;
}

class WrittenArchives : public testing::TestWithParam<EntryCase> {};

TEST_P(WrittenArchives, InspectionFindsTheInstanceOrRefuses) {
    TempDir temp;
    writeZip(temp / "pack.zip", GetParam().entries);
    EXPECT_EQ(outcome(temp / "pack.zip"), GetParam().expected) << GetParam().what;
}

INSTANTIATE_TEST_SUITE_P(
    ArchiveInspection, WrittenArchives,
    testing::Values(
        EntryCase{"folders, files and entries declaring no type",
                  instanceWith({{"Pack/mods/", "", 0, 040755},
                                {"Pack/plain", "x", 0, 0644},
                                {"Pack/bare", "x", 0, 0}}),
                  folder("Pack")},
        EntryCase{"an entry of unknown type", instanceWith({{"Pack/odd", "x", 0, 0170644}}), refused},
        EntryCase{"a link declared only by the Unix extra field",
                  instanceWith({{"Pack/saves", "", 0, 0, asiField(0120777, "/etc")}}), refused},
        EntryCase{"a Unix extra field declaring a plain file",
                  instanceWith({{"Pack/a.jar", "x", 0, 0, asiField(0100644, "")}}), folder("Pack")},
        EntryCase{"a folder type on a file's name", instanceWith({{"Pack/mods", "", 0, 040755}}), refused},
        EntryCase{"a NUL byte in a name", instanceWith({{std::string("Pack/a.jar\0.txt", 15), "x"}}),
                  refused},
        EntryCase{"a folder entry and a file of one name",
                  instanceWith({{"Pack/z/", "", 0, 040755}, {"Pack/z", "x"}}), refused},
        EntryCase{"implied folders differing only in case",
                  instanceWith({{"Pack/Mods/a.jar", "x"}, {"Pack/mods/b.jar", "x"}}), refused},
        EntryCase{"a file named like the folder of another entry",
                  instanceWith({{"Pack/x/y", "x"}, {"Pack/X", "x"}}), refused},
        EntryCase{"two ZIP64 sizes that wrap the total to a few bytes",
                  instanceWith({{"Pack/a", "x", 0, 0100644, "", 1ull << 63},
                                {"Pack/b", "x", 0, 0100644, "", 1ull << 63}}),
                  refused},
        EntryCase{"a symbolic link", instanceWith({{"Pack/link", "mmc-pack.json", 0, 0120777}}), refused},
        EntryCase{"a block device", instanceWith({{"Pack/disk", "", 0, 060644}}), refused},
        EntryCase{"a character device", instanceWith({{"Pack/tty", "", 0, 020644}}), refused},
        EntryCase{"a named pipe", instanceWith({{"Pack/fifo", "", 0, 010644}}), refused},
        EntryCase{"a socket", instanceWith({{"Pack/socket", "", 0, 0140755}}), refused},
        EntryCase{
            "dots inside pieces and hidden names",
            topInstanceWith(
                {{"mods/", "", 0, 040755}, {"mods/a..b.jar", "x"}, {".hidden", "x"}, {"mods/...", "x"}}),
            folder("")},
        EntryCase{"an absolute name", topInstanceWith({{"/etc/a.jar", "x"}}), refused},
        EntryCase{"a name that climbs out", topInstanceWith({{"mods/../../a.jar", "x"}}), refused},
        EntryCase{"a name that starts above the archive", topInstanceWith({{"../a.jar", "x"}}), refused},
        EntryCase{"a dot piece", topInstanceWith({{"mods/./a.jar", "x"}}), refused},
        EntryCase{"a name ending in a dot piece", topInstanceWith({{"mods/.", "x"}}), refused},
        EntryCase{"an empty piece", topInstanceWith({{"mods//a.jar", "x"}}), refused},
        EntryCase{"a backslash", topInstanceWith({{"..\\a.jar", "x"}}), refused},
        EntryCase{"unpacks to exactly 8,000,000,000 bytes",
                  instanceWith({{"Pack/world.bin", "", 7'999'999'998}}), refused},
        EntryCase{"unpacks to one byte less", instanceWith({{"Pack/world.bin", "", 7'999'999'997}}),
                  folder("Pack")}));

std::vector<ZipEntry> instanceOf(size_t count) {
    std::vector<ZipEntry> entries = {{"Pack/mmc-pack.json", "{}"}};
    char name[48];
    for (size_t i = 1; i < count; ++i) {
        std::snprintf(name, sizeof name, "Pack/mods/mod-%05zu.jar", i);
        entries.push_back({name, ""});
    }
    return entries;
}

TEST(ArchiveInspection, AcceptsAtMostThirtyThousandEntries) {
    TempDir temp;
    writeZip(temp / "full.zip", instanceOf(kMaxArchiveEntries));
    writeZip(temp / "over.zip", instanceOf(kMaxArchiveEntries + 1));
    EXPECT_EQ(outcome(temp / "full.zip"), folder("Pack"));
    EXPECT_EQ(outcome(temp / "over.zip"), refused);
}

// unzip inherits the launcher's locale, and its listing of a DEL differs by locale.
class ScopedLocale {
  public:
    explicit ScopedLocale(const char* locale) {
        if (const char* old = std::getenv("LC_ALL")) saved_ = old;
        ::setenv("LC_ALL", locale, 1);
    }
    ~ScopedLocale() {
        if (saved_)
            ::setenv("LC_ALL", saved_->c_str(), 1);
        else
            ::unsetenv("LC_ALL");
    }
    ScopedLocale(const ScopedLocale&) = delete;
    ScopedLocale& operator=(const ScopedLocale&) = delete;

  private:
    std::optional<std::string> saved_;
};

TEST(ArchiveInspection, RefusesADeleteCharacterInEitherLocale) {
    TempDir temp;
    fs::path archive = zipTree(temp, {"Pack/mmc-pack.json", "Pack/a\x7f"
                                                            "b"});
    {
        // The C locale prints the byte as is, and the name check refuses it.
        ScopedLocale plain("C");
        EXPECT_EQ(outcome(archive), refused);
    }
    {
        // A UTF-8 locale prints it as bytes that are not UTF-8, and the runner refuses the listing.
        ScopedLocale utf8("C.UTF-8");
        EXPECT_EQ(outcome(archive), kToolFailed);
    }
}

TEST(ArchiveInspection, ListingFailuresAreTheRunnersError) {
    TempDir temp;
    writeFile(temp / "not.zip", "this is not an archive");
    writeZip(temp / "empty.zip", {});
    EXPECT_EQ(outcome(temp / "not.zip"), kToolFailed);
    EXPECT_EQ(outcome(temp / "missing.zip"), kToolFailed);
    EXPECT_EQ(outcome(temp / "empty.zip"), kToolFailed);
}

// Everything below `folder` as "name" for files and folders and "name -> target" for links.
std::set<std::string> unpackedNames(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        std::string name = entry.path().lexically_relative(folder).string();
        if (entry.is_symlink()) name += " -> " + fs::read_symlink(entry.path()).string();
        names.insert(name);
    }
    return names;
}

std::uintmax_t bytesBelow(const fs::path& folder) {
    std::uintmax_t total = 0;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file() && !entry.is_symlink()) total += entry.file_size();
    return total;
}

std::string unpackOutcome(const fs::path& archive, const fs::path& destination,
                          long long limit = kMaxUnpackedBytes) {
    fs::create_directories(destination);
    try {
        unpack(archive, destination, "unzip failed", limit);
        return "unpacked";
    } catch (const LauncherError& error) {
        return error.errorDescription;
    }
}

TEST(ArchiveUnpacking, UnpacksAPlainArchiveWithoutAsking) {
    TempDir temp;
    writeZip(temp / "pack.zip", instanceWith({{"Pack/mods/", "", 0, 040755}, {"Pack/mods/a.jar", "mod"}}));
    ASSERT_EQ(unpackOutcome(temp / "pack.zip", temp / "out"), "unpacked");
    EXPECT_EQ(unpackedNames(temp / "out"),
              (std::set<std::string>{"Pack", "Pack/mmc-pack.json", "Pack/mods", "Pack/mods/a.jar"}));
    EXPECT_EQ(readFileOrThrow(temp / "out/Pack/mods/a.jar"), "mod");

    // Two entries for one file: the second never replaces the first and nothing is asked.
    writeZip(temp / "twice.zip", instanceWith({{"Pack/a", "first"}, {"Pack/a", "second"}}));
    ASSERT_EQ(unpackOutcome(temp / "twice.zip", temp / "twice"), "unpacked");
    EXPECT_EQ(readFileOrThrow(temp / "twice/Pack/a"), "first");

    writeFile(temp / "broken.zip", "not an archive");
    EXPECT_EQ(unpackOutcome(temp / "broken.zip", temp / "broken"), "unzip failed");
}

// Whatever the inspection let through, a link or special file unzip made is found on disk.
TEST(ArchiveUnpacking, RefusesAnythingUnzipMadeThatIsNotAFileOrFolder) {
    TempDir temp;
    fs::create_directories(temp / "outside");
    for (const ZipEntry& odd : {ZipEntry{"Pack/saves", (temp / "outside").string(), 0, 0120777},
                                ZipEntry{"Pack/saves", (temp / "outside").string(), 0, 0,
                                         asiField(0120777, (temp / "outside").string())}}) {
        SCOPED_TRACE(odd.name + (odd.extra.empty() ? " (attributes)" : " (extra field)"));
        fs::remove_all(temp / "out");
        writeZip(temp / "pack.zip", instanceWith({odd}));
        EXPECT_EQ(unpackOutcome(temp / "pack.zip", temp / "out"), refused);
        EXPECT_TRUE(fs::is_empty(temp / "outside"));
    }
}

// The headers declare 1,000 bytes; the data inflates to 1 GiB.
TEST(ArchiveUnpacking, StopsUnzipOnceTheBytesWrittenPassTheLimit) {
    TempDir temp;
    constexpr long long limit = 16 << 20;
    writeZip(temp / "bomb.zip", instanceWith({{"Pack/world.bin", "", 1ull << 30, 0100644, "", 1000}}));
    EXPECT_EQ(outcome(temp / "bomb.zip"), folder("Pack")) << "the declared sizes are small";

    EXPECT_EQ(unpackOutcome(temp / "bomb.zip", temp / "out", limit), refused);
    EXPECT_LT(bytesBelow(temp / "out"), 512u << 20) << "unzip ran to the end";

    // An honest archive just below the limit is unpacked whole.
    writeZip(temp / "fits.zip", instanceWith({{"Pack/world.bin", "", limit - 3}}));
    EXPECT_EQ(unpackOutcome(temp / "fits.zip", temp / "fits", limit), "unpacked");
    EXPECT_EQ(bytesBelow(temp / "fits"), static_cast<std::uintmax_t>(limit - 1));
}

} // namespace
