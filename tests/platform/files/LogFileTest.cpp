// The log file moves on past its limit, keeping one old file, and never writes through a link.
#include "platform/files/LogFile.h"

#include "platform/files/FileOps.h"
#include "support/FileFixture.h"
#include "support/FileModes.h"
#include "support/NotOurFile.h"
#include "support/TempDir.h"

#include <fmt/format.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

using namespace parlane::platform;
using parlane::testing::modeOf;
using parlane::testing::TempDir;
namespace fs = std::filesystem;

namespace {

std::unique_ptr<LogFile> openLog(const fs::path& file, std::int64_t limit)
{
    std::error_code error;
    auto log = LogFile::open(file, error, limit);
    EXPECT_TRUE(log) << error.message();
    return log;
}

std::vector<std::string> namesIn(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

} // namespace

TEST(LogFile, PastItsLimitANewFileStartsAndOneOldOneIsKept)
{
    parlane::testing::ScopedUmask loose(022);
    TempDir dir;
    const auto file = dir / "parlane.log";
    auto log = openLog(file, 1000);
    ASSERT_TRUE(log);
    std::vector<std::string> written;
    for (int i = 0; i < 110; ++i) { // lines of 40 bytes: 25 fill a file
        written.push_back(fmt::format("line {:03} {}\n", i, std::string(30, 'x')));
        EXPECT_EQ(log->append(written.back()), "");
    }
    EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"parlane.log", "parlane.log.1"}));
    EXPECT_EQ(modeOf(file), 0600);
    EXPECT_EQ(modeOf(LogFile::previousOf(file)), 0600);
    const auto join = [&](int from, int to) {
        std::string text;
        for (int i = from; i < to; ++i)
            text += written[std::size_t(i)];
        return text;
    };
    // The line that reaches the limit is the last of its file.
    EXPECT_EQ(parlane::testing::readFile(LogFile::previousOf(file)), join(75, 100));
    EXPECT_EQ(parlane::testing::readFile(file), join(100, 110));
}

TEST(LogFile, AWriterWhoseFileAnotherMovedAsideFollowsItAndLosesNoLine)
{
    TempDir dir;
    const auto file = dir / "parlane.log";
    auto first = openLog(file, 1000);
    auto second = openLog(file, 1000);
    ASSERT_TRUE(first && second);
    std::string filled;
    for (int i = 0; i < 25; ++i) {
        filled += fmt::format("first {:03} {}\n", i, std::string(29, 'x'));
        first->append(filled.substr(filled.size() - 40));
    }
    ASSERT_EQ(parlane::testing::readFile(LogFile::previousOf(file)), filled) << "the first moved its full file aside";

    // The second still writes to that file, and past the limit finds the new one at the place instead of moving
    // that aside (which would put an empty file in place of the full one).
    EXPECT_EQ(second->append("second 0\n"), "");
    EXPECT_EQ(second->append("second 1\n"), "");
    EXPECT_EQ(first->append("first 25\n"), "");
    EXPECT_EQ(parlane::testing::readFile(LogFile::previousOf(file)), filled + "second 0\n");
    EXPECT_EQ(parlane::testing::readFile(file), "second 1\nfirst 25\n");
}

TEST(LogFile, AWriterWhoseFileWentWhileAnotherHoldsTheFolderFollowsItAndLosesNoLine)
{
    TempDir dir;
    const auto file = dir / "parlane.log";
    const auto previous = LogFile::previousOf(file);
    auto log = openLog(file, 16);
    ASSERT_TRUE(log);
    // A third writer, busy moving on.
    const int folder = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_EQ(::flock(folder, LOCK_EX), 0);

    // Removed (moved aside twice by others): the line and those after it go to the file at the place.
    EXPECT_EQ(log->append("one\n"), "");
    fs::remove(file);
    EXPECT_EQ(log->append("two\n"), "");
    EXPECT_EQ(log->append("three\n"), "");
    EXPECT_EQ(parlane::testing::readFile(file), "two\nthree\n");

    // Moved aside by another, who started a new file: past the limit, this one follows it.
    fs::rename(file, previous);
    parlane::testing::writeFile(file, "theirs\n");
    EXPECT_EQ(log->append("a line past the limit\n"), "");
    EXPECT_EQ(log->append("next\n"), "");
    EXPECT_EQ(parlane::testing::readFile(previous), "two\nthree\na line past the limit\n");
    EXPECT_EQ(parlane::testing::readFile(file), "theirs\nnext\n");
    ::close(folder);
}

TEST(LogFile, WritersRacingKeepWholeLinesInTwoFiles)
{
    TempDir dir;
    const auto file = dir / "parlane.log";
    constexpr std::int64_t limit = 4096;
    constexpr int writers = 4;
    constexpr int lines = 2000;
    std::vector<std::thread> threads;
    for (int w = 0; w < writers; ++w)
        threads.emplace_back([&file, w] {
            auto log = openLog(file, limit);
            if (!log)
                return;
            for (int i = 0; i < lines; ++i)
                log->append(fmt::format("writer {} line {:04}\n", w, i));
        });
    for (auto& thread : threads)
        thread.join();

    EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"parlane.log", "parlane.log.1"}));
    const auto previous = parlane::testing::readFile(LogFile::previousOf(file));
    EXPECT_GE(std::int64_t(previous.size()), limit) << "only a full file is moved aside";
    std::set<std::string> seen;
    for (const auto& text : {previous, parlane::testing::readFile(file)}) {
        // Whole lines only; the new file is still empty when the very last line was the one that filled the old.
        EXPECT_TRUE(text.empty() || text.back() == '\n') << text.substr(text.size() - std::min<size_t>(text.size(), 40));
        for (const auto& line : linesOf(text)) {
            int writer = -1;
            int number = -1;
            char end = 0;
            EXPECT_EQ(std::sscanf(line.c_str(), "writer %d line %4d%c", &writer, &number, &end), 2) << line;
            EXPECT_TRUE(seen.insert(line).second) << "twice: " << line;
        }
    }
}

TEST(LogFile, AFileRemovedUnderTheWriterIsMadeAgainWithTheLine)
{
    parlane::testing::ScopedUmask loose(022);
    TempDir dir;
    const auto file = dir / "parlane.log";
    auto log = openLog(file, 1000);
    ASSERT_TRUE(log);
    log->append("one\n");
    fs::remove(file);
    EXPECT_EQ(log->append("two\n"), "");
    EXPECT_EQ(parlane::testing::readFile(file), "two\n");
    EXPECT_EQ(modeOf(file), 0600);
}

// Removed by hand just as the writer moves it aside, or after a try to move on failed: the next file starts at once,
// with the line that went into the removed one.
TEST(LogFile, AFileRemovedAsItIsMovedAsideGoesOnInANewFileWithNothingLost)
{
    TempDir dir;
    const auto file = dir / "parlane.log";
    auto log = openLog(file, 16);
    ASSERT_TRUE(log);
    EXPECT_EQ(log->append("twelve bytes\n"), "");
    log->setBeforeMoveAside([&] { fs::remove(file); });
    EXPECT_EQ(log->append("past\n"), "");
    EXPECT_EQ(log->append("next\n"), "");
    EXPECT_EQ(parlane::testing::readFile(file), "past\nnext\n");
    EXPECT_FALSE(somethingAt(LogFile::previousOf(file)));
}

TEST(LogFile, AFileRemovedAfterAFailedMoveGoesOnInANewFileWithNothingLost)
{
    TempDir dir;
    const auto file = dir / "parlane.log";
    // A folder with something in it where the old file goes: the move aside fails.
    parlane::testing::writeFile(LogFile::previousOf(file) / "kept", "");
    auto log = openLog(file, 16);
    ASSERT_TRUE(log);
    EXPECT_NE(log->append("a line past the limit\n"), "");
    fs::remove(file);
    EXPECT_EQ(log->append("then\n"), "");
    EXPECT_EQ(log->append("next\n"), "");
    EXPECT_EQ(parlane::testing::readFile(file), "then\nnext\n");
}

TEST(LogFile, LinksBesideTheLogAreNeverWrittenThrough)
{
    TempDir dir;
    const auto file = dir / "parlane.log";
    const auto previous = LogFile::previousOf(file);
    parlane::testing::writeFile(dir / "elsewhere", "theirs");
    fs::permissions(dir / "elsewhere", fs::perms(0644));
    const auto untouched = [&] {
        EXPECT_EQ(parlane::testing::readFile(dir / "elsewhere"), "theirs");
        EXPECT_EQ(modeOf(dir / "elsewhere"), 0644);
    };

    // A link where the old file goes is replaced, not written through.
    fs::create_symlink(dir / "elsewhere", previous);
    auto first = openLog(file, 16);
    auto second = openLog(file, 16);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->append("first, full line\n"), "");
    untouched();
    EXPECT_EQ(fs::symlink_status(previous).type(), fs::file_type::regular);
    EXPECT_EQ(parlane::testing::readFile(previous), "first, full line\n");

    // A link where the new file would be is refused: the log goes on in the file it has, and says why once.
    fs::remove(file);
    fs::create_symlink(dir / "elsewhere", file);
    EXPECT_EQ(second->append("second, then\n"),
              "cannot start a new log file " + file.string() + ": a symbolic link, which is not followed");
    EXPECT_EQ(second->append("second, again\n"), "") << "said once, not at every line";
    untouched();
    EXPECT_EQ(parlane::testing::readFile(previous), "first, full line\nsecond, then\nsecond, again\n");
    // A dangling one makes nothing where it points.
    fs::remove(file);
    fs::create_symlink(dir / "unmounted/parlane.log", file);
    EXPECT_NE(first->append("first, then\n"), "");
    EXPECT_FALSE(somethingAt(dir / "unmounted"));
}

TEST(LogFile, ALogFileThatIsNotOursIsNeverWritten)
{
    using parlane::testing::NotOurFile;
    TempDir dir;
    const auto file = dir / "parlane.log";
    for (const auto kind : NotOurFile::kKinds) {
        fs::remove(file);
        std::error_code error;
        auto writer = LogFile::open(file, error, 16);
        ASSERT_TRUE(writer) << error.message();
        const NotOurFile theirs(kind, file);
        if (!theirs.made())
            GTEST_SKIP() << NotOurFile::skipReason();
        SCOPED_TRACE(theirs.name());
        EXPECT_FALSE(LogFile::open(file, error));
        EXPECT_EQ(error.message(), theirs.reason());
        // A writer whose file went finds theirs where its next file would be.
        EXPECT_EQ(writer->append("a line past the limit\n"),
                  "cannot start a new log file " + file.string() + ": " + theirs.reason());
        theirs.expectUntouched();
    }
}
