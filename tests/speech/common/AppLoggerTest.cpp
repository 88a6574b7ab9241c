/*
 * Checks that loggers record under the right subsystem and category, and that each level maps to a
 * platform log type with the message kept as given. It also checks that the host environment line
 * is logged once however many threads ask. Records are read back through AppLogCapture and, on the
 * platform side, through LogCapture.
 */
#include "speech/common/AppLogCapture.h"
#include "speech/common/AppLogger.h"
#include "speech/common/SystemInfoReporter.h"
#include "platform/log/LogCapture.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace murmurik;

TEST(AppLogger, ALoggerWritesUnderThePackagesSubsystemOrTheOneItIsGiven)
{
    AppLogCapture capture;
    // Given only a category, a logger uses the package's default subsystem; given two strings, the
    // first is the subsystem.
    AppLogger package("ASR");
    AppLogger own("test.subsystem", "VAD");

    package.info("one");
    own.info("two");
    const auto records = capture.records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].subsystem, "com.orvandel");
    EXPECT_EQ(records[0].category, "ASR");
    EXPECT_EQ(records[1].subsystem, "test.subsystem");
    EXPECT_EQ(records[1].category, "VAD");
}

TEST(AppLogger, LevelsMapToLogTypesAndMessagesStayVerbatim)
{
    AppLogCapture capture;
    parlane::platform::LogCapture systemLog;
    AppLogger logger("TDT");
    logger.debug("d");
    logger.info("i");
    logger.notice("n");
    // The format specifiers must come out literally, not be expanded.
    logger.warning("w %d%s");
    logger.error("e");
    logger.fault("f");
    const auto records = capture.records();
    ASSERT_EQ(records.size(), 6u);
    // Notice maps to the default type, and warning and error both map to the error type.
    const LogType expected[] = {LogType::debug, LogType::info,  LogType::defaultType,
                                LogType::error, LogType::error, LogType::fault};
    for (std::size_t i = 0; i < records.size(); ++i)
        EXPECT_EQ(records[i].type, expected[i]) << i;
    EXPECT_EQ(records[3].message, "w %d%s");
    EXPECT_EQ(records[3].level, AppLogger::Level::warning);
    // The same records reach the platform log under the package's subsystem.
    const auto logged = systemLog.records();
    ASSERT_EQ(logged.size(), 6u);
    EXPECT_EQ(logged[3].subsystem, "com.orvandel");
    EXPECT_EQ(logged[3].level, parlane::platform::LogLevel::warning);

    // Raw 5 is fault; the values just outside, 6 and -1, give no level.
    EXPECT_EQ(AppLogger::levelFromRaw(5), AppLogger::Level::fault);
    EXPECT_FALSE(AppLogger::levelFromRaw(6));
    EXPECT_FALSE(AppLogger::levelFromRaw(-1));
}

TEST(SystemInfoReporter, ManyThreadsAskingAtOnceGiveOneHostLine)
{
    // The reporter is shared across the process, so if an earlier test already reported, no new
    // line is expected here.
    const bool alreadyReported = SystemInfoReporter::shared().didLog();
    AppLogCapture capture;
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([] { SystemInfoReporter::shared().logOnce(AppLogger("DownloadUtils")); });
    for (auto& thread : threads)
        thread.join();
    SystemInfoReporter::shared().logOnce(AppLogger("Diarizer"));
    // Nine calls from nine threads give at most one line.
    EXPECT_EQ(capture.withPrefix("Host environment: ").size(), alreadyReported ? 0u : 1u);
    EXPECT_TRUE(SystemInfoReporter::shared().didLog());
}
