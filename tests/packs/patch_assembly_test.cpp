// Patch assembly: head + a run of the base + tail into a new stage file, and the descriptor's decoding.
#include "platform/process_runner.h"
#include "core/crypto.h"
#include "core/errors.h"
#include "platform/files.h"
#include "packs/patch_assembly.h"
#include "support/test_paths.h"

#include <gtest/gtest.h>
#include <limits>

using namespace kavrel;

namespace {

// Bytes that differ at every position of a window, so a run copied from the wrong place shows.
std::string pattern(size_t size, unsigned seed) {
    std::string bytes(size, '\0');
    std::uint32_t state = seed * 2654435761u + 1;
    for (char& c : bytes) {
        state = state * 1664525u + 1013904223u;
        c = static_cast<char>(state >> 24);
    }
    return bytes;
}

class PatchAssembly : public testing::Test {
  protected:
    void SetUp() override { createFolders(runtime); }

    // Ships head and tail for "dravik" and answers a descriptor whose sizes add up.
    DravikPatch ship(const std::string& head, const std::string& tail, std::uint64_t offset,
                     std::uint64_t count) {
        test::writeFile(DravikPatch::headFile(runtime, "dravik"), head);
        test::writeFile(DravikPatch::tailFile(runtime, "dravik"), tail);
        DravikPatch patch;
        patch.offset = offset;
        patch.count = count;
        patch.bytes = head.size() + count + tail.size();
        return patch;
    }

    // The error code of a failed assembly into `stage`; 0 when it succeeded.
    int failure(const DravikPatch& patch, const fs::path& base, std::optional<std::uint64_t> start = {}) {
        try {
            patch.assemble(base, stage, runtime, "dravik", start);
        } catch (const PlatformError& error) {
            return error.code;
        }
        return 0;
    }

    test::TempDir dir;
    fs::path runtime = dir / "Runtime";
    fs::path base = dir / "base.jar";
    fs::path stage = dir / ".stage.part";
};

} // namespace

TEST_F(PatchAssembly, RebuildsHeadRunAndTailExactly) {
    // Over two copy pieces and a remainder, so the streaming loop's seams are inside the run.
    const std::string baseBytes = pattern(2 * kPatchChunk + 5000, 1);
    const std::string head = pattern(700, 2), tail = pattern(1300, 3);
    test::writeFile(base, baseBytes);
    struct Case {
        const char* what;
        std::uint64_t offset, count;
        std::optional<std::uint64_t> start;
        std::uint64_t expectedStart;
    };
    const Case cases[] = {
        {"the descriptor's offset", 123, 2 * kPatchChunk + 17, std::nullopt, 123},
        {"the caller's start wins", 123, kPatchChunk + 1, 4000, 4000},
        {"a start of 0 wins too", 123, kPatchChunk, 0, 0},
        {"the whole base", 0, baseBytes.size(), std::nullopt, 0},
        {"a run that ends exactly at the base's end", 0, 4999, baseBytes.size() - 4999,
         baseBytes.size() - 4999},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DravikPatch patch = ship(head, tail, c.offset, c.count);
        std::string expected = head + baseBytes.substr(c.expectedStart, c.count) + tail;
        patch.sha256 = sha256Hex(expected);
        patch.assemble(base, stage, runtime, "dravik", c.start);
        EXPECT_EQ(readFileOrThrow(stage), expected);
        EXPECT_EQ(digest(stage), patch.sha256);
        EXPECT_EQ(readFileOrThrow(base), baseBytes);
        fs::remove(stage);
    }
}

TEST_F(PatchAssembly, AnEmptyRunNeverReadsTheBase) {
    // Positioned far beyond its end, the base would fail any read.
    test::writeFile(base, "tiny");
    DravikPatch patch = ship("head", "tail", 1'000'000, 0);
    patch.assemble(base, stage, runtime, "dravik");
    EXPECT_EQ(readFileOrThrow(stage), "headtail");
}

TEST_F(PatchAssembly, NeverWritesThroughAnExistingStage) {
    test::writeFile(base, pattern(5000, 4));
    DravikPatch patch = ship("head", "tail", 10, 100);

    test::writeFile(stage, "kept");
    EXPECT_EQ(failure(patch, base), EEXIST);
    EXPECT_EQ(readFileOrThrow(stage), "kept");

    // Nor through a link planted where the stage goes.
    fs::remove(stage);
    test::writeFile(dir / "elsewhere", "kept too");
    fs::create_symlink(dir / "elsewhere", stage);
    EXPECT_EQ(failure(patch, base), EEXIST);
    EXPECT_EQ(readFileOrThrow(dir / "elsewhere"), "kept too");

    // The base itself as the stage is an existing stage as well: the base stays as it was.
    const std::string baseBytes = readFileOrThrow(base);
    try {
        patch.assemble(base, base, runtime, "dravik");
        ADD_FAILURE() << "assembled over its own base";
    } catch (const PlatformError& error) {
        EXPECT_EQ(error.code, EEXIST);
    }
    EXPECT_EQ(readFileOrThrow(base), baseBytes);
}

TEST_F(PatchAssembly, SizesThatDoNotAddUpFailBeforeAnythingIsWritten) {
    test::writeFile(base, pattern(5000, 5));
    DravikPatch good = ship("head", "tail", 0, 100);
    struct Case {
        const char* what;
        std::uint64_t count, bytes;
    };
    const Case cases[] = {
        {"one byte more than the pieces", good.count, good.bytes + 1},
        {"one byte less than the pieces", good.count, good.bytes - 1},
        {"a count larger than the file", good.bytes + 1, good.bytes},
        // 8 + count wraps around to bytes in 64-bit arithmetic; it must not pass as adding up.
        {"a count that wraps around", std::numeric_limits<std::uint64_t>::max() - 3, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DravikPatch patch = good;
        patch.count = c.count;
        patch.bytes = c.bytes;
        EXPECT_EQ(failure(patch, base), kFileReadCorruptError);
        EXPECT_FALSE(fs::exists(fs::symlink_status(stage)));
    }
}

TEST_F(PatchAssembly, ABaseEndingInsideTheRunIsCorruptAndStaysUntouched) {
    const std::string baseBytes = pattern(kPatchChunk + 10, 6);
    test::writeFile(base, baseBytes);
    // From offset 20 the base holds kPatchChunk - 10 bytes: the first piece comes back short, the
    // next read finds the end.
    DravikPatch patch = ship("head", "tail", 20, kPatchChunk);
    EXPECT_EQ(failure(patch, base), kFileReadCorruptError);
    EXPECT_EQ(readFileOrThrow(base), baseBytes);
    // The stage is the caller's to remove; it never passes for a complete file.
    EXPECT_LT(fs::file_size(stage), patch.bytes);

    fs::remove(stage);
    // A start beyond the end fails the same way, never as a short result.
    EXPECT_EQ(failure(patch, base, baseBytes.size() + 1), kFileReadCorruptError);
}

TEST_F(PatchAssembly, MissingFilesAreThePlatformsErrorsAndWriteNothing) {
    DravikPatch patch = ship("head", "tail", 0, 4);
    test::writeFile(base, "base");
    struct Case {
        const char* what;
        fs::path missing;
    };
    const Case cases[] = {
        {"base", base},
        {"head", DravikPatch::headFile(runtime, "dravik")},
        {"tail", DravikPatch::tailFile(runtime, "dravik")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string kept = readFileOrThrow(c.missing);
        fs::remove(c.missing);
        EXPECT_EQ(failure(patch, base), ENOENT);
        EXPECT_FALSE(fs::exists(stage));
        test::writeFile(c.missing, kept);
    }
    // A start the platform cannot seek to is its error as well, before anything is written.
    EXPECT_EQ(failure(patch, base, std::numeric_limits<std::uint64_t>::max()), EOVERFLOW);
    EXPECT_FALSE(fs::exists(stage));
}

TEST(PatchDescriptor, DecodesStrictlyAndRoundTrips) {
    const std::string digestText(64, 'a');
    DravikPatch patch = DravikPatch::decode(R"({"offset": 7, "count": 18446744073709551615, "bytes": 3,
        "sha256": ")" + digestText + R"(", "sources": {"x": 0, "y": 42}, "note": "ignored"})");
    EXPECT_EQ(patch.offset, 7u);
    EXPECT_EQ(patch.count, std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(patch.bytes, 3u);
    EXPECT_EQ(patch.sha256, digestText);
    EXPECT_EQ(patch.sources, (std::map<std::string, std::uint64_t>{{"x", 0}, {"y", 42}}));
    EXPECT_EQ(DravikPatch::decode(patch.encode().dump()).encode(), patch.encode());

    const std::string valid = R"("offset": 1, "count": 2, "bytes": 3, "sha256": "s", "sources": {})";
    const char* const refused[] = {
        "not json",
        "[1, 2]",
        R"({"count": 2, "bytes": 3, "sha256": "s", "sources": {}})",
        R"({"offset": 1, "bytes": 3, "sha256": "s", "sources": {}})",
        R"({"offset": 1, "count": 2, "sha256": "s", "sources": {}})",
        R"({"offset": 1, "count": 2, "bytes": 3, "sources": {}})",
        R"({"offset": 1, "count": 2, "bytes": 3, "sha256": "s"})",
        R"({"offset": -1, "count": 2, "bytes": 3, "sha256": "s", "sources": {}})",
        R"({"offset": 1.5, "count": 2, "bytes": 3, "sha256": "s", "sources": {}})",
        R"({"offset": 1e20, "count": 2, "bytes": 3, "sha256": "s", "sources": {}})",
        R"({"offset": 1, "count": "2", "bytes": 3, "sha256": "s", "sources": {}})",
        R"({"offset": 1, "count": 2, "bytes": 18446744073709551616, "sha256": "s", "sources": {}})",
        R"({"offset": 1, "count": 2, "bytes": 3, "sha256": 5, "sources": {}})",
        R"({"offset": 1, "count": 2, "bytes": 3, "sha256": "s", "sources": []})",
        R"({"offset": 1, "count": 2, "bytes": 3, "sha256": "s", "sources": {"x": -4}})",
        R"({"offset": 1, "count": 2, "bytes": 3, "sha256": "s", "sources": {"x": "4"}})",
    };
    EXPECT_NO_THROW(DravikPatch::decode("{" + valid + "}"));
    // A whole number written as a float is that number; one a double cannot hold exactly is refused.
    EXPECT_EQ(DravikPatch::decode(R"({"offset": 2.0, "count": 2, "bytes": 3, "sha256": "s", "sources": {}})")
                  .offset,
              2u);
    for (const char* text : refused) {
        SCOPED_TRACE(text);
        EXPECT_THROW(DravikPatch::decode(text), PatchDescriptorError);
    }
}

TEST(PatchDescriptor, IsReadFromTheGamesFileInTheRuntimeFolder) {
    test::TempDir dir;
    EXPECT_THROW(DravikPatch::read(dir.path(), "pelkm"), PlatformError);
    test::writeFile(dir / "pelkm-patch.json",
                    R"({"offset": 5, "count": 6, "bytes": 7, "sha256": "s", "sources": {"k": 9}})");
    DravikPatch patch = DravikPatch::read(dir.path(), "pelkm");
    EXPECT_EQ(patch.offset, 5u);
    EXPECT_EQ(patch.sources.at("k"), 9u);
    EXPECT_EQ(DravikPatch::headFile(dir.path(), "pelkm"), dir / "pelkm-head.bin");
    EXPECT_EQ(DravikPatch::tailFile(dir.path(), "pelkm"), dir / "pelkm-tail.bin");
}
