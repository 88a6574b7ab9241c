#include "platform/files/Folders.h"
#include "platform/log/LogCapture.h"
#include "platform/log/Logger.h"
#include "platform/log/TaggedLine.h"

#include "platform/files/FileOps.h"
#include "support/Fifo.h"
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
    ASSERT_EQ(records.size(), 2u);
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
    parlane::testing::ScopedLibrary library;
    ASSERT_TRUE(openDefaultLogFile());
    Logger logger("Threads");
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&logger, t] {
            for (int i = 0; i < 100; ++i)
                logger.notice("line " + std::to_string(t));
        });
    for (auto& thread : threads)
        thread.join();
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
    parlane::testing::ScopedLibrary library;
    ASSERT_TRUE(openDefaultLogFile());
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
    parlane::testing::ScopedUmask loose(022);
    parlane::testing::ScopedLibrary library;
    const auto folder = library.path() / "Logs/Parlane";
    const auto file = folder / "parlane.log";
    ASSERT_TRUE(openDefaultLogFile());
    Logger::closeLogFile();
    EXPECT_EQ(parlane::testing::modeOf(file), 0600);
    EXPECT_EQ(parlane::testing::modeOf(folder), 0700);
    EXPECT_EQ(parlane::testing::modeOf(folder.parent_path()), 0700);

    // One that an older version left open to others is closed to them, and says so in itself.
    fs::permissions(file, fs::perms(0644));
    ASSERT_TRUE(openDefaultLogFile());
    Logger::closeLogFile();
    EXPECT_EQ(parlane::testing::modeOf(file), 0600);
    EXPECT_NE(readFile(file)->find(file.string() + " could be read by other users (mode 0644); it is now 0600"),
              std::string::npos);

    fs::remove(file);
    parlane::testing::makeFifo(file);
    const auto opened = parlane::testing::returnsWithoutWaitingOn(file, [] { return openDefaultLogFile(); });
    Logger::closeLogFile();
    ASSERT_TRUE(opened) << "waited on it";
    EXPECT_FALSE(*opened);
}
