#include "platform/process_runner.h"
#include "platform/files.h"
#include "core/crypto.h"
#include "core/errors.h"
#include "platform/process.h"
#include "support/test_paths.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace kavrel;

namespace {
std::string sh(const std::string& script) { return run("/bin/sh", {"-c", script}); }

std::string runFails(const std::string& script) {
    try {
        sh(script);
    } catch (const LauncherError& error) {
        return error.errorDescription;
    }
    return "no error";
}
} // namespace

TEST(ProcessRunner, ReturnsStandardOutputOfASuccessfulTool) {
    EXPECT_EQ(sh("true"), "");
    EXPECT_EQ(sh("printf 'Привет\\n'; echo ignored >&2"), "Привет\n");
    // Arguments reach the tool exactly, without a shell in between.
    EXPECT_EQ(run("/usr/bin/printf", {"%s|", "a b", "", "$HOME", "'q'"}), "a b||$HOME|'q'|");
}

TEST(ProcessRunner, ANonZeroExitOrNonTextOutputIsTheToolFailure) {
    EXPECT_EQ(runFails("echo valid output; exit 1"), kToolFailed);
    EXPECT_EQ(runFails("kill -9 $$"), kToolFailed);
    EXPECT_EQ(runFails("printf '\\377\\376'"), kToolFailed);
}

TEST(ProcessRunner, AMissingExecutableIsThePlatformsError) {
    try {
        run("/nonexistent/tool", {});
        FAIL();
    } catch (const PlatformError& error) {
        EXPECT_EQ(error.code, ENOENT);
    }
}

TEST(ProcessRunner, LargeOutputDoesNotDeadlock) {
    // 8 MiB is far beyond any pipe buffer; the runner must read while the child writes.
    std::string output = sh("head -c 8388608 /dev/zero | tr '\\0' a");
    EXPECT_EQ(output.size(), 8388608u);
}

TEST(ProcessRunner, WithALogBothStreamsGoThereAndTheResultIsEmpty) {
    test::TempDir dir;
    fs::path log = dir / "tool.log";
    FileDescriptor fd(::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    ASSERT_TRUE(fd);
    EXPECT_EQ(run("/bin/sh", {"-c", "echo out; echo err >&2"}, std::nullopt, fd.get()), "");
    fd.reset();
    EXPECT_EQ(readFile(log), "out\nerr\n");
}

TEST(ProcessRunner, RunsInTheGivenFolder) {
    test::TempDir dir;
    EXPECT_EQ(run("/bin/pwd", {}, dir.path()), fs::canonical(dir.path()).string() + "\n");
}

TEST(ProcessRunner, ChildrenInheritNoDescriptorOfOurs) {
    test::TempDir dir;
    FileDescriptor file(::open((dir / "x").c_str(), O_WRONLY | O_CREAT, 0644));
    ASSERT_TRUE(file);
    // A descriptor without close-on-exec, as a library might leave one.
    FileDescriptor leaked(::dup2(file.get(), 57));
    ASSERT_EQ(leaked.get(), 57);
    EXPECT_EQ(sh("[ -e /proc/$$/fd/57 ] && echo open || echo closed"), "closed\n");
}

TEST(Digest, HashesFilesInPieces) {
    test::TempDir dir;
    struct Case {
        const char* name;
        size_t size;
    };
    for (Case c : {Case{"empty", 0}, Case{"one piece", kDigestChunk},
                   Case{"two pieces and a bit", 2 * kDigestChunk + 7}}) {
        std::string bytes(c.size, '\0');
        for (size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<char>(i * 31 + 7);
        fs::path file = dir / c.name;
        test::writeFile(file, bytes);
        std::string text = digest(file);
        EXPECT_EQ(text, sha256Hex(bytes)) << c.name;
        EXPECT_TRUE(isLowerHex(text, 64)) << c.name;
        // The system tool agrees.
        EXPECT_EQ(run("/usr/bin/sha256sum", {file.string()}).substr(0, 64), text) << c.name;
    }
    EXPECT_EQ(digest(dir / "empty"), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST(Digest, AMissingFileIsThePlatformsError) {
    test::TempDir dir;
    EXPECT_THROW(digest(dir / "missing"), PlatformError);
    EXPECT_THROW(digest(dir.path()), PlatformError); // a folder cannot be read as a file
}

namespace {
// Puts a pipe holding `pending` in place of our standard input for the object's life; the write end
// stays open, so a reader of it would wait for more instead of seeing an end.
class PipedStandardInput {
  public:
    explicit PipedStandardInput(const std::string& pending) {
        int fds[2];
        EXPECT_EQ(::pipe(fds), 0);
        readEnd_ = fds[0];
        writeEnd_ = fds[1];
        EXPECT_EQ(::write(writeEnd_, pending.data(), pending.size()), static_cast<ssize_t>(pending.size()));
        saved_ = ::dup(STDIN_FILENO);
        ::dup2(readEnd_, STDIN_FILENO);
    }
    ~PipedStandardInput() {
        ::dup2(saved_, STDIN_FILENO);
        for (int fd : {saved_, readEnd_, writeEnd_})
            ::close(fd);
    }
    // What is still unread in the pipe.
    std::string unread() const {
        ::fcntl(readEnd_, F_SETFL, O_NONBLOCK);
        char buffer[256];
        ssize_t n = ::read(readEnd_, buffer, sizeof buffer);
        return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
    }

  private:
    int readEnd_ = -1, writeEnd_ = -1, saved_ = -1;
};
} // namespace

// In the stdio host our standard input is the page's action stream.
TEST(ProcessRunner, ChildrenNeverReadTheLaunchersStandardInput) {
    PipedStandardInput input("{\"action\":\"ready\"}\n");
    const std::string script = "read line; echo \"[$line]\"";
    EXPECT_EQ(sh(script), "[]\n");

    ProcessSpawnOptions options;
    options.executable = "/bin/sh";
    options.arguments = {"-c", script};
    options.output = Stdio::pipe();
    ChildProcess child = spawnProcess(options);
    EXPECT_EQ(readToEnd(child.output.get()), "[]\n");
    EXPECT_TRUE(exitedCleanly(child.wait()));

    EXPECT_EQ(input.unread(), "{\"action\":\"ready\"}\n");
}
