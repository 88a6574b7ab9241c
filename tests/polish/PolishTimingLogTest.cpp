/*
 * Tests PolishTimingLog, which writes each run's timing record as a line under the "polish-timing"
 * category and joins it with the take's stop-to-text time from takeDidFinish. The fixture's manual
 * clock decides whether a take end and a record are close enough to join. log is a reference into
 * polishSwitches, so that member must stay declared before it.
 */
#include "polish/PolishTimingLog.h"

#include "support/platform/async/ManualClock.h"
#include "platform/log/LogCapture.h"
#include "support/polish/OwnPolishSwitches.h"

#include <gtest/gtest.h>

namespace parlane {
namespace {

PolishTiming runRecord()
{
    PolishTiming t;
    t.modelID = "m";
    t.loadState = PolishTiming::LoadState::cold;
    t.outputTokens = 3;
    return t;
}

class PolishTimingLogTest : public ::testing::Test {
protected:
    std::vector<std::string> lines() const { return capture.messages("polish-timing"); }

    platform::ManualClock clock;
    platform::LogCapture capture;
    testing::OwnPolishSwitches polishSwitches{true};
    PolishTimingLog& log = polishSwitches.timingLog;
};

TEST_F(PolishTimingLogTest, RecordThenTakeEndLogsTwiceAndASecondTakeEndNothing)
{
    // The record is logged at once without stopToText. The first take end logs it again with that
    // time, and the later take end changes neither the log nor latest().
    log.record(runRecord(), clock);
    log.takeDidFinish(1.25, clock);
    log.takeDidFinish(9.0, clock);
    const auto logged = lines();
    ASSERT_EQ(logged.size(), 2u);
    EXPECT_EQ(logged[0].find("stopToText="), std::string::npos);
    EXPECT_NE(logged[1].find(" stopToText=1.250s ending=finished"), std::string::npos) << logged[1];
    EXPECT_EQ(log.latest()->stopToTextSeconds, 1.25);
    const auto record = capture.records().back();
    EXPECT_EQ(record.subsystem, "quorvale.Parlane");
    EXPECT_EQ(record.level, platform::LogLevel::info);
}

TEST_F(PolishTimingLogTest, EarlyTakeEndJoinsOnlyARecordWithinHalfASecond)
{
    // A take end with no record yet is held. A record 0.4 s later picks it up, while one 0.6 s
    // later does not.
    log.takeDidFinish(2.0, clock);
    EXPECT_TRUE(lines().empty());
    clock.advance(0.4);
    log.record(runRecord(), clock);
    ASSERT_EQ(lines().size(), 1u);
    EXPECT_NE(lines()[0].find(" stopToText=2.000s "), std::string::npos);

    // Clears the joined take so the second half starts like a new take.
    log.resetForTake();
    log.takeDidFinish(2.0, clock);
    clock.advance(0.6);
    log.record(runRecord(), clock);
    ASSERT_EQ(lines().size(), 2u);
    EXPECT_EQ(lines()[1].find("stopToText="), std::string::npos);
    EXPECT_FALSE(log.latest()->stopToTextSeconds);
}

TEST_F(PolishTimingLogTest, OffLogsNothingAndStoresNothing)
{
    // Storing false under the timing key turns the log off for both calls, and nothing is kept for
    // latest().
    polishSwitches.defaults.set("polishTiming", false);
    log.record(runRecord(), clock);
    log.takeDidFinish(1.0, clock);
    EXPECT_TRUE(lines().empty());
    EXPECT_FALSE(log.latest());
}

} // namespace
} // namespace parlane
