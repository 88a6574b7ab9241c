/*
 * Tests the logger end to end. Records reach a LogCapture and, once a log file is open below a
 * Library folder, the file as well. Tagged lines go to the file with their tag as category, while
 * only announcements reach standard output. The file is kept at 0600 in 0700 folders, refuses
 * links and FIFOs, moves on to one old file past four mebibytes, and reports its own failures
 * once. Through a sink adopted in place of the file, it checks that standard error and the file
 * are escaped alike and cut at a bound.
 */
#include "platform/files/Folders.h"
#include "platform/log/LogCapture.h"
#include "platform/log/Logger.h"
#include "platform/log/LogText.h"
#include "platform/log/TaggedLine.h"

#include "platform/files/FileOps.h"
#include "support/EndsOnItsOwn.h"
#include "support/Fifo.h"
#include "support/FileFixture.h"
#include "support/FileModes.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <thread>

using namespace parlane::platform;
namespace fs = std::filesystem;

TEST(Logger, CaptureSeesRecordsAndTaggedLinesInOrder)
{
    LogCapture capture;
    Logger logger("Recorder");
    Logger speech("com.orvandel", "AsrManager");
    logger.info("engine started");
    speech.logf(LogLevel::debug, "chunk {} of {}", 1, 3);
    printTaggedLine("PolishService", "load error: missing file");

    auto records = capture.records();
    // Only two records: the tagged line is kept only among the capture's standard output lines,
    // not as a record.
    ASSERT_EQ(records.size(), 2u);
    // A Logger given only a category takes the app's default subsystem.
    EXPECT_EQ(records[0].subsystem, "quorvale.Parlane");
    EXPECT_EQ(records[0].category, "Recorder");
    EXPECT_EQ(records[0].level, LogLevel::info);
    EXPECT_EQ(records[1].subsystem, "com.orvandel");
    EXPECT_EQ(records[1].message, "chunk 1 of 3");
    EXPECT_EQ(capture.messages("AsrManager"), std::vector<std::string>{"chunk 1 of 3"});
    EXPECT_TRUE(capture.contains("engine started"));
    EXPECT_EQ(capture.standardOutputLines(), std::vector<std::string>{"[PolishService] load error: missing file"});
}

TEST(Logger, WritesLogFileBelowLibraryFromManyThreads)
{
    const parlane::testing::TempDir library;
    ASSERT_TRUE(openDefaultLogFile(Library{library.path()}));
    Logger logger("Threads");
    std::vector<std::thread> threads;
    // Four threads of 100 lines each make 400 lines, so exactly 400 line feeds show that no line
    // was lost or doubled.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&logger, t] {
            for (int i = 0; i < 100; ++i)
                logger.notice("line " + std::to_string(t));
        });
    for (auto& thread : threads)
        thread.join();
    // A debug record is below the file's level, so it must not appear in the file.
    logger.debug("below the file's level");
    Logger::closeLogFile();

    auto text = readFile(library.path() / "Logs/Parlane/parlane.log");
    ASSERT_TRUE(text);
    EXPECT_EQ(std::count(text->begin(), text->end(), '\n'), 400);
    EXPECT_NE(text->find("notice [quorvale.Parlane:Threads] line 3\n"), std::string::npos);
    EXPECT_EQ(text->find("below the file's level"), std::string::npos);
}

TEST(Logger, TaggedLinesGoToTheLogFileAndOnlyAnnouncementsToStandardOutput)
{
    const parlane::testing::TempDir library;
    ASSERT_TRUE(openDefaultLogFile(Library{library.path()}));
    LogCapture capture;
    ::testing::internal::CaptureStdout();
    printTaggedLine("ContainerMigration", "nothing to carry");
    printLine("[PersistenceBootstrap] store opened");
    printLine("untagged");
    printStandardOutputLine("studio window painted");
    const std::string out = ::testing::internal::GetCapturedStdout();
    Logger::closeLogFile();

    EXPECT_EQ(out, "studio window painted\n");
    const auto text = readFile(library.path() / "Logs/Parlane/parlane.log");
    ASSERT_TRUE(text);
    // Tagged and untagged lines become info lines in the file, with the bracketed tag as category
    // and a default category for the untagged one.
    for (const char* line : {"info [quorvale.Parlane:ContainerMigration] nothing to carry\n",
                             "info [quorvale.Parlane:PersistenceBootstrap] store opened\n",
                             "info [quorvale.Parlane:Parlane] untagged\n"})
        EXPECT_NE(text->find(line), std::string::npos) << line;
    EXPECT_EQ(text->find("studio window painted"), std::string::npos);
    EXPECT_EQ(capture.standardOutputLines(),
              (std::vector<std::string>{"[ContainerMigration] nothing to carry", "[PersistenceBootstrap] store opened",
                                        "untagged"}));
}

TEST(Logger, TheLogFileIsTheUsersAloneAndAFifoInItsPlaceHoldsNothingUp)
{
    // With a loose umask of 022, the checked modes must come from the logger, not from the process
    // default.
    parlane::testing::ScopedUmask loose(022);
    const parlane::testing::TempDir library;
    const auto folder = library.path() / "Logs/Parlane";
    const auto file = folder / "parlane.log";
    ASSERT_TRUE(openDefaultLogFile(Library{library.path()}));
    Logger::closeLogFile();
    EXPECT_EQ(parlane::testing::modeOf(file), 0600);
    EXPECT_EQ(parlane::testing::modeOf(folder), 0700);
    EXPECT_EQ(parlane::testing::modeOf(folder.parent_path()), 0700);

    // One that an older version left open to others is closed to them, and says so in itself.
    fs::permissions(file, fs::perms(0644));
    ASSERT_TRUE(openDefaultLogFile(Library{library.path()}));
    Logger::closeLogFile();
    EXPECT_EQ(parlane::testing::modeOf(file), 0600);
    EXPECT_NE(readFile(file)->find(file.string() + " could be read by other users (mode 0644); it is now 0600"),
              std::string::npos);

    fs::remove(file);
    // With a FIFO at the file's place, the open must return without waiting on it, and must fail.
    parlane::testing::makeFifo(file);
    const auto opened =
        parlane::testing::returnsWithoutWaitingOn(file, [&] { return openDefaultLogFile(Library{library.path()}); });
    Logger::closeLogFile();
    ASSERT_TRUE(opened) << "waited on it";
    EXPECT_FALSE(*opened);
}

TEST(Logger, ALinkAtTheLogFilesPlaceIsRefusedAndNotFollowed)
{
    const parlane::testing::TempDir library;
    const auto folder = library.path() / "Logs/Parlane";
    const auto file = folder / "parlane.log";
    fs::create_directories(folder);
    parlane::testing::writeFile(library.path() / "elsewhere.txt", "theirs");
    fs::permissions(library.path() / "elsewhere.txt", fs::perms(0644));
    // A log kept on another disk through a link: mounted, and not (an unmounted drive, a tmpfs after a reboot).
    for (const fs::path& target : {library.path() / "elsewhere.txt", library.path() / "unmounted/parlane.log"}) {
        SCOPED_TRACE(target.string());
        fs::remove(file);
        fs::create_symlink(target, file);
        LogCapture capture;
        const auto opened = parlane::testing::endsOnItsOwn([&] { return openDefaultLogFile(Library{library.path()}); });
        ASSERT_TRUE(opened) << "the start never ended";
        EXPECT_FALSE(*opened);
        Logger::closeLogFile();
        EXPECT_TRUE(
            capture.contains("cannot open the log file " + file.string() + ": a symbolic link, which is not followed"));
    }
    EXPECT_EQ(readFile(library.path() / "elsewhere.txt"), "theirs");
    EXPECT_EQ(parlane::testing::modeOf(library.path() / "elsewhere.txt"), 0644);
    EXPECT_FALSE(somethingAt(library.path() / "unmounted"));
}

TEST(Logger, TheLogFileMovesOnPastAFewMebibytesKeepingOneOldFile)
{
    const parlane::testing::TempDir library;
    const auto file = library.path() / "Logs/Parlane/parlane.log";
    ASSERT_TRUE(openDefaultLogFile(Library{library.path()}));
    const Logger logger("Test");
    const std::string filler(4000, 'x');
    // Each line holds about 4,000 bytes, so 2500 lines make about 10 MB. The file moves to .1 past
    // 4 MiB more than once, each move replacing the old .1, so no .2 appears.
    for (int i = 0; i < 2500; ++i) // 10 MB: past the limit twice
        logger.info(fmt::format("{:04} {}", i, filler));
    Logger::closeLogFile();
    const auto previous = readFile(fs::path(file.string() + ".1"));
    const auto current = readFile(file);
    ASSERT_TRUE(previous && current);
    // The old file is at least 4 MiB and under 5 MiB, so it moved on only once it had passed the
    // limit, and not long after.
    EXPECT_GE(previous->size(), 4u << 20);
    EXPECT_LT(previous->size(), 5u << 20);
    EXPECT_LT(current->size(), 4u << 20);
    EXPECT_FALSE(somethingAt(fs::path(file.string() + ".2")));
    // The last line, number 2499 in the zero-padded format, is in the current file.
    EXPECT_NE(current->find(" 2499 xxx"), std::string::npos);
    EXPECT_EQ(parlane::testing::modeOf(fs::path(file.string() + ".1")), 0600);
    EXPECT_EQ(parlane::testing::modeOf(file), 0600);
}

namespace {

// A log file that keeps its lines, and says `problem` at each (cannot do what it should at any line) when given one.
class KeptLines final : public LogFileSink {
public:
    // The sink keeps a reference to the caller's vector, which must outlive it. append returns the
    // problem text, where empty means no problem.
    explicit KeptLines(std::vector<std::string>& lines, std::string problem = {})
        : lines_(lines), problem_(std::move(problem))
    {
    }
    std::string append(std::string_view line) override
    {
        lines_.emplace_back(line);
        return problem_;
    }

private:
    std::vector<std::string>& lines_;
    std::string problem_;
};

} // namespace

TEST(Logger, WhatTheLogFileCouldNotDoIsARecordOfItsOwnOnce)
{
    std::vector<std::string> lines;
    // The sink reports a problem at every line. The logger makes the first into an error record in
    // category files and writes that record to the file too. The problem reported for that line
    // raises nothing more, giving two lines and two records.
    Logger::adoptLogFile(std::make_unique<KeptLines>(lines, "cannot start a new log file"));
    LogCapture capture;
    Logger("Test").info("a record");
    Logger::closeLogFile();
    const auto records = capture.records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[1].category, "files");
    EXPECT_EQ(records[1].level, LogLevel::error);
    EXPECT_EQ(records[1].message, "cannot start a new log file");
    ASSERT_EQ(lines.size(), 2u) << "the record of the trouble goes to the file too, without another";
    EXPECT_NE(lines[1].find("error [quorvale.Parlane:files] cannot start a new log file\n"), std::string::npos);
}

namespace {

// What one record makes of `message` on standard error and in the log file: the text after "[subsystem:category] ",
// without the line feed; both must be the same.
std::string writtenMessage(std::string_view category, const std::string& message)
{
    // For one error record, captures standard error and the sink's single line and checks that
    // they match. The result is the text after the subsystem tag, without the line feed, so
    // message m in category Test comes back as "Test] m"; it is empty when the line count was
    // wrong.
    std::vector<std::string> lines;
    Logger::adoptLogFile(std::make_unique<KeptLines>(lines));
    ::testing::internal::CaptureStderr();
    Logger(std::string(category)).error(message);
    const std::string terminal = ::testing::internal::GetCapturedStderr();
    Logger::closeLogFile();
    EXPECT_EQ(lines.size(), 1u);
    if (lines.size() != 1)
        return {};
    EXPECT_EQ(terminal, lines[0]) << "the terminal and the file are written alike";
    const std::string tag = fmt::format("[{}:", kAppLogSubsystem);
    const auto at = lines[0].find(tag);
    EXPECT_NE(at, std::string::npos);
    EXPECT_TRUE(lines[0].ends_with('\n'));
    std::string text = lines[0].substr(at + tag.size());
    text.pop_back();
    return text;
}

} // namespace

// A text from outside (an address another program put on the root window, a file's name) reaches the terminal and
// the log file with no control in it and no byte that is not UTF-8; ordinary text stays as it is. The
// record itself (what a capture keeps) is untouched.
TEST(Logger, ControlsAndStrayBytesAreWrittenEscapedAndOrdinaryTextStays)
{
    struct Case {
        const char* what;
        std::string message;
        std::string written;
    };
    const Case cases[] = {
        {"a terminal's controls", "refused \"\001\033[2J\"", "refused \"\\x01\\x1b[2J\""},
        {"line breaks and tabs", "one\ntwo\tthree\r\n", "one\\ntwo\\tthree\\r\\n"},
        {"ordinary UTF-8", "Grüße, 日本語, 😀 ✓ «x» \\ ~", "Grüße, 日本語, 😀 ✓ «x» \\ ~"},
        {"DEL and the C1 controls", "a\x7f" "b\xc2\x9b" "1m\xc2\x85", "a\\x7fb\\u009b1m\\u0085"},
        {"bytes that are no UTF-8", "\xff\xfe ok \xc3", "\\xff\\xfe ok \\xc3"},
        {"an overlong slash and a surrogate", "\xc0\xaf \xed\xa0\x80", "\\xc0\\xaf \\xed\\xa0\\x80"},
        {"a sequence cut short", "\xe6\x97 \xf0\x9f\x98", "\\xe6\\x97 \\xf0\\x9f\\x98"},
        {"NUL", std::string("a\0b", 3), "a\\x00b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(writtenMessage("Test", c.message), "Test] " + c.written);
    }

    // A category taken from a tagged line's tag is a text like any other.
    LogCapture capture;
    std::vector<std::string> lines;
    Logger::adoptLogFile(std::make_unique<KeptLines>(lines));
    // The tag carries escape and bell bytes, which are escaped in the file's category too, while
    // the capture's standard output line keeps them raw.
    printLine("[Ta\033]0;x\007g] text");
    Logger::closeLogFile();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("[quorvale.Parlane:Ta\\x1b]0;x\\x07g] text\n"), std::string::npos) << lines[0];
    EXPECT_EQ(capture.standardOutputLines(), std::vector<std::string>{"[Ta\033]0;x\007g] text"});
}

TEST(Logger, AnOverlongMessageIsCutAtAWholeCharacterAndSaysSo)
{
    // The message is 120,000 bytes, longer than the bound. The written text must keep exactly
    // kLogMessageBound bytes of it and end with a note giving the full size.
    const std::string value(120'000 - 10, 'a');
    const std::string message = "refused \"" + value + "\"";
    ASSERT_EQ(message.size(), 120'000u);
    const std::string written = writtenMessage("Test", message);
    const std::string note = " … (cut: 120000 bytes in all)";
    ASSERT_TRUE(written.ends_with(note)) << written.substr(written.size() - std::min<std::size_t>(80, written.size()));
    const std::string kept = written.substr(6, written.size() - 6 - note.size()); // after "Test] "
    EXPECT_EQ(kept.size(), kLogMessageBound);
    EXPECT_EQ(kept, message.substr(0, kLogMessageBound));

    // Escapes and characters of several bytes are not split by the cut, and count as written.
    for (const std::string& unit : {std::string("é"), std::string("\033"), std::string("😀")}) {
        std::string many;
        while (many.size() < 3 * kLogMessageBound)
            many += unit;
        const std::string cut = writtenMessage("Test", many).substr(6);
        ASSERT_NE(cut.find(" … (cut: "), std::string::npos);
        const std::string part = cut.substr(0, cut.find(" … (cut: "));
        const std::string piece = unit == "\033" ? "\\x1b" : unit;
        EXPECT_LE(part.size(), kLogMessageBound);
        EXPECT_GT(part.size(), kLogMessageBound - piece.size());
        EXPECT_EQ(part.size() % piece.size(), 0u) << "a piece was split";
        EXPECT_EQ(cut.substr(part.size()), fmt::format(" … (cut: {} bytes in all)", many.size()));
    }
    // A message just at the bound is whole.
    const std::string full(kLogMessageBound, 'b');
    // A message of exactly the bound is not cut; only longer messages are.
    EXPECT_EQ(writtenMessage("Test", full), "Test] " + full);
}
