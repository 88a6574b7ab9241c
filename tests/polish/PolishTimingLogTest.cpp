#include "polish/PolishTimingLog.h"

#include "platform/async/ManualClock.h"
#include "platform/log/LogCapture.h"
#include "polish/PolishSwitches.h"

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
    void SetUp() override
    {
        timingLogSwitch().setOverride(true);
        PolishTimingLog::resetForTake();
    }
    void TearDown() override
    {
        PolishTimingLog::resetForTake();
        timingLogSwitch().setOverride(std::nullopt);
    }
    std::vector<std::string> lines() const { return capture.messages("polish-timing"); }

    platform::ManualClock clock; // given, never made current
    platform::LogCapture capture;
};

TEST_F(PolishTimingLogTest, RecordThenTakeEndLogsTwiceAndASecondTakeEndNothing)
{
    PolishTimingLog::record(runRecord(), clock);
    PolishTimingLog::takeDidFinish(1.25, clock);
    PolishTimingLog::takeDidFinish(9.0, clock);
    const auto logged = lines();
    ASSERT_EQ(logged.size(), 2u);
    EXPECT_EQ(logged[0].find("stopToText="), std::string::npos);
    EXPECT_NE(logged[1].find(" stopToText=1.250s ending=finished"), std::string::npos) << logged[1];
    EXPECT_EQ(PolishTimingLog::latest()->stopToTextSeconds, 1.25);
    const auto record = capture.records().back();
    EXPECT_EQ(record.subsystem, "quorvale.Parlane");
    EXPECT_EQ(record.level, platform::LogLevel::info);
}

TEST_F(PolishTimingLogTest, EarlyTakeEndJoinsOnlyARecordWithinHalfASecond)
{
    PolishTimingLog::takeDidFinish(2.0, clock);
    EXPECT_TRUE(lines().empty());
    clock.advance(0.4);
    PolishTimingLog::record(runRecord(), clock);
    ASSERT_EQ(lines().size(), 1u);
    EXPECT_NE(lines()[0].find(" stopToText=2.000s "), std::string::npos);

    PolishTimingLog::resetForTake();
    PolishTimingLog::takeDidFinish(2.0, clock);
    clock.advance(0.6);
    PolishTimingLog::record(runRecord(), clock);
    ASSERT_EQ(lines().size(), 2u);
    EXPECT_EQ(lines()[1].find("stopToText="), std::string::npos);
    EXPECT_FALSE(PolishTimingLog::latest()->stopToTextSeconds);
}

TEST_F(PolishTimingLogTest, OffLogsNothingAndStoresNothing)
{
    timingLogSwitch().setOverride(false);
    PolishTimingLog::record(runRecord(), clock);
    PolishTimingLog::takeDidFinish(1.0, clock);
    EXPECT_TRUE(lines().empty());
    EXPECT_FALSE(PolishTimingLog::latest());
}

} // namespace
} // namespace parlane
