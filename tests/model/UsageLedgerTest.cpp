/*
 * Tests the usage ledger, which keeps one UsageDay row per local day holding seconds, words and
 * takes. The fixture sets TZ to Europe/Berlin, so day boundaries and the 23-hour daylight-saving
 * day are fixed, and gives each test an in-memory store; local builds wall-clock times in that
 * zone. The tests cover word splitting, recording takes, grouping history by day, reconciliation
 * against stored DictationSessions, failure logging, the worker-side reconcileAside and totals
 * since a day.
 */
#include "model/DictationSession.h"
#include "model/RecordSchema.h"
#include "model/SplitWords.h"
#include "model/UsageLedger.h"

#include "platform/async/CancellationError.h"
#include "platform/async/MainThread.h"
#include "platform/log/LogCapture.h"
#include "platform/store/ModelContainer.h"
#include "support/Started.h"
#include "support/TempDir.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <map>
#include <stop_token>
#include <tuple>

#include <cmath>
#include <ctime>

using namespace parlane;
using parlane::platform::FetchDescriptor;
using parlane::platform::ModelContainer;
using parlane::platform::TimePoint;
using Tally = UsageLedger::Tally;
using parlane::testing::Started;
using parlane::testing::waitUntil;

namespace {

// Local wall-clock time in the zone of the fixture.
TimePoint local(int year, int month, int day, int hour = 12, int minute = 0)
{
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    // A tm_isdst of -1 lets mktime decide whether daylight saving applies, so times on both sides
    // of the switch convert to the right instant.
    tm.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&tm));
}

class UsageLedgerTest : public ::testing::Test {
protected:
    // tz_ is initialised before the constructor body runs, so tzset reads the new TZ.
    UsageLedgerTest() : tz_("TZ", "Europe/Berlin") { tzset(); }
    ~UsageLedgerTest() override { tzset(); }

    std::vector<std::shared_ptr<UsageDay>> rows() { return context().fetch<UsageDay>(); }
    platform::ModelContext& context() { return store_->mainContext(); }

    // Inserts a history take without touching the ledger, giving reconciliation something to
    // count; the text arguments run edited, polished, raw.
    void addTake(TimePoint at, double duration, std::string edited, std::string polished = "", std::string raw = "")
    {
        context().insert(std::make_shared<DictationSession>(platform::Uuid::random(), at, duration, std::nullopt, raw,
                                                            polished, edited, "", std::nullopt, "",
                                                            std::vector<std::string>{}, false));
    }

    parlane::testing::ScopedEnv tz_;
    std::unique_ptr<ModelContainer> store_ = ModelContainer::inMemory(recordSchema());
};

Tally figures(const UsageDay& row)
{
    return UsageLedger::tally(row);
}

} // namespace

TEST(SplitWords, CountsRunsBetweenUnicodeWhiteSpace)
{
    // Words are runs between white space, and no-break and ideographic spaces count as white
    // space.
    EXPECT_EQ(wordCount("a  b\nc"), 3u);
    EXPECT_EQ(wordCount(" \n\t "), 0u);
    EXPECT_EQ(wordCount(""), 0u);
    EXPECT_EQ(wordCount("one\u00A0two\u3000three"), 3u);
    EXPECT_EQ(splitWords("a  b\nc"), (std::vector<std::string_view>{"a", "b", "c"}));
    // A limit of 1 splits once and keeps the rest whole, with its leading space: "a  b c" gives
    // "a" and " b c". Passing false keeps the empty piece between two spaces.
    EXPECT_EQ(splitWords("a  b c", 1), (std::vector<std::string_view>{"a", " b c"}));
    EXPECT_EQ(splitWords("a  b", std::numeric_limits<std::size_t>::max(), false),
              (std::vector<std::string_view>{"a", "", "b"}));
}

TEST_F(UsageLedgerTest, TakesOfOneDayAddUp)
{
    // The 9:00 and 23:59 takes share one row starting at local midnight: 12 + 8.5 = 20.5 seconds,
    // 3 + 5 = 8 words and 2 takes. recordTake commits, so nothing is left pending.
    UsageLedger::recordTake(context(), "one two three", 12.0, local(2025, 6, 3, 9));
    UsageLedger::recordTake(context(), "a b c d e", 8.5, local(2025, 6, 3, 23, 59));
    ASSERT_EQ(rows().size(), 1u);
    EXPECT_EQ(figures(*rows()[0]), (Tally{local(2025, 6, 3, 0), 20.5, 8, 2}));
    EXPECT_FALSE(context().hasChanges());

    // NaN, negative, zero and missing durations add no seconds but still count: four takes of 2
    // words give 8 + 8 = 16 words and 2 + 4 = 6 takes.
    for (std::optional<double> odd : {std::optional<double>(std::nan("")), std::optional<double>(-3.0),
                                      std::optional<double>(0.0), std::optional<double>()})
        UsageLedger::recordTake(context(), "x y", odd, local(2025, 6, 3, 10));
    EXPECT_EQ(figures(*rows()[0]), (Tally{local(2025, 6, 3, 0), 20.5, 16, 6}));

    // A stored negative figure reads as zero.
    rows()[0]->setWords(-40);
    rows()[0]->setTakes(-1);
    UsageLedger::recordTake(context(), "\n  \n", 1.0, local(2025, 6, 3, 11));
    EXPECT_EQ(figures(*rows()[0]), (Tally{local(2025, 6, 3, 0), 21.5, 0, 1}));
}

TEST_F(UsageLedgerTest, DaysFollowTheLocalZoneAcrossDaylightSaving)
{
    // 31 March 2024 has 23 hours in Berlin.
    UsageLedger::recordTake(context(), "a", 1, local(2024, 3, 31, 0, 30));
    UsageLedger::recordTake(context(), "b", 1, local(2024, 3, 31, 23, 30));
    UsageLedger::recordTake(context(), "c", 1, local(2024, 4, 1, 0, 10));
    const auto all = rows();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0]->dayStart(), TimePoint(std::chrono::seconds(1711839600))); // 2024-03-30T23:00Z
    EXPECT_EQ(all[0]->takes(), 2);
    EXPECT_EQ(all[1]->dayStart(), TimePoint(std::chrono::seconds(1711922400))); // 2024-03-31T22:00Z
}

TEST_F(UsageLedgerTest, HistoryTalliesGroupTakesByLocalDayInAnyOrder)
{
    using Entry = UsageLedger::HistoryEntry;
    // Around the 23-hour day of 31 March 2024 in Berlin, out of time order.
    const std::vector<Entry> entries{
        {local(2024, 3, 31, 23, 30), 1, 1}, {local(2024, 3, 30, 12), 2, 2}, {local(2024, 3, 31, 0, 30), 4, 4},
        {local(2024, 4, 1, 0, 10), 8, 8},   {local(2024, 3, 31, 12), 16, 16}, {local(2024, 3, 30, 23, 59), 32, 32},
    };
    // Days come out in ascending order. The day before holds 2 + 32 = 34 words in 2 takes, the
    // short day 1 + 4 + 16 = 21 words in 3 takes, and the next day 8 words in 1 take. The starts
    // are 86400 s and then 82800 s apart.
    const auto tallies = UsageLedger::historyTallies(entries);
    ASSERT_EQ(tallies.size(), 3u);
    const std::tuple<TimePoint, std::int64_t, std::int64_t> expected[] = {
        {TimePoint(std::chrono::seconds(1711753200)), 34, 2}, // 2024-03-29T23:00Z
        {TimePoint(std::chrono::seconds(1711839600)), 21, 3}, // 2024-03-30T23:00Z
        {TimePoint(std::chrono::seconds(1711922400)), 8, 1},  // 2024-03-31T22:00Z
    };
    for (std::size_t i = 0; i < tallies.size(); ++i) {
        const auto& [start, words, takes] = expected[i];
        EXPECT_EQ(tallies[i].dayStart, start) << i;
        EXPECT_EQ(tallies[i].words, words) << i;
        EXPECT_EQ(tallies[i].takes, takes) << i;
    }
}

TEST_F(UsageLedgerTest, ReconcileCollapsesDuplicatesAndRaisesDaysToTheHistory)
{
    platform::LogCapture capture;
    // Traced: the two day1 rows collapse to the highest of each figure, (30, 50, 3), which is
    // already above day1's single take. day2 is behind only in words: the polished "p p p" gives 3
    // and the raw "r r" gives 2, so it rises to 5. day3 has no row and gets one from its take: 7
    // s, 2 words, 1 take. The ledger-only day is left as it is.
    const TimePoint day1 = local(2025, 1, 10, 0), day2 = local(2025, 1, 11, 0), day3 = local(2025, 1, 12, 0);
    const TimePoint ledgerOnly = local(2025, 1, 1, 0);
    context().insert(std::make_shared<UsageDay>(day1, 10, 50, 3));
    context().insert(std::make_shared<UsageDay>(day1, 30, 20, 1));
    context().insert(std::make_shared<UsageDay>(day2, 100, 1, 100)); // behind in words only
    context().insert(std::make_shared<UsageDay>(ledgerOnly, 5, 5, 5));
    addTake(local(2025, 1, 10, 9), 4, "w w");
    addTake(local(2025, 1, 11, 9), 4, "", "p p p", "r"); // polished text counts
    addTake(local(2025, 1, 11, 10), 4, "", "", "r r");   // then the raw transcript
    addTake(local(2025, 1, 12, 9), 7, "one two");
    context().save();

    parlane::testing::TempDir dir;
    platform::UserDefaults defaults("test.domain", dir / "test.plist");
    // Reconciliation removes the seed flag and leaves other keys alone.
    defaults.set("parlane.usage.ledgerDidSeed", true);
    defaults.set("other", true);
    EXPECT_EQ(reconcileUsageLedger(context(), defaults), 2);
    EXPECT_FALSE(defaults.object("parlane.usage.ledgerDidSeed"));
    EXPECT_TRUE(defaults.object("other"));
    EXPECT_FALSE(context().hasChanges());
    std::map<TimePoint, Tally> byDay;
    for (const auto& row : rows())
        byDay.emplace(row->dayStart(), figures(*row));
    ASSERT_EQ(byDay.size(), 4u);
    EXPECT_EQ(byDay[day1], (Tally{day1, 30, 50, 3}));
    EXPECT_EQ(byDay[day2], (Tally{day2, 100, 5, 100}));
    EXPECT_EQ(byDay[day3], (Tally{day3, 7, 2, 1}));
    EXPECT_EQ(byDay[ledgerOnly], (Tally{ledgerOnly, 5, 5, 5}));
    EXPECT_TRUE(capture.contains("Collapsed 1 duplicate usage row(s); the highest figure stands."));

    // A second pass finds nothing to change.
    EXPECT_EQ(UsageLedger::reconcile(context()), 0);
    EXPECT_FALSE(context().hasChanges());
}

TEST_F(UsageLedgerTest, FailuresAreLoggedAndChangeNothingElse)
{
    platform::LogCapture capture;
    addTake(local(2025, 2, 1), 3, "a");
    context().save();
    // With the fetch failing, reconcile returns 0 and logs; clearing the failures lets the next
    // part save normally.
    context().injectFailure(platform::StoreOperation::fetch);
    EXPECT_EQ(UsageLedger::reconcile(context()), 0);
    EXPECT_TRUE(capture.contains("Could not read history to reconcile the usage ledger; leaving it for next launch."));
    context().clearInjectedFailures();

    // A failed save is logged with the store's error text, and the change stays pending in the
    // context.
    context().injectFailure(platform::StoreOperation::save, 1);
    UsageLedger::recordTake(context(), "a b", 2.0, local(2025, 2, 2));
    EXPECT_TRUE(capture.contains("Could not write the usage ledger: injected save failure"));
    EXPECT_TRUE(context().hasChanges());
}

TEST_F(UsageLedgerTest, ReconcilingAsideReadsTheHistoryOnAWorkerAndCountsATakeMadeMeanwhileOnce)
{
    parlane::testing::TempDir dir;
    // Replaces the in-memory store with one in a file in the temporary folder.
    store_ = std::make_unique<ModelContainer>(recordSchema(), dir / "default.store");
    platform::LogCapture capture;
    const TimePoint day1 = local(2025, 3, 1, 0), day2 = local(2025, 3, 2, 0);
    // day1: the duplicates collapse to (2, 1, 1), then rise to day1's take, giving 4 s, 2 words, 1
    // take. day2 has no row; its history is 5 + 6 + 2 = 13 s, 1 + 3 + 1 = 5 words and 3 takes,
    // including the take made meanwhile.
    context().insert(std::make_shared<UsageDay>(day1, 1, 1, 1));
    context().insert(std::make_shared<UsageDay>(day1, 2, 0, 0));
    addTake(local(2025, 3, 1, 9), 4, "a b");
    addTake(local(2025, 3, 2, 9), 5, "c");
    addTake(local(2025, 3, 2, 10), 6, "d e f");
    context().save();

    // A take finished while the history is read: the take road saves it with its count in one transaction.
    auto reconciling = UsageLedger::reconcileAside(context());
    addTake(local(2025, 3, 2, 11), 2, "g");
    UsageLedger::recordTake(context(), "g", 2.0, local(2025, 3, 2, 11));
    Started reconciled(std::move(reconciling));
    ASSERT_TRUE(waitUntil([&] { return reconciled.ended(); }, "the reconciliation to end"));
    EXPECT_EQ(reconciled.get(), 2);
    EXPECT_TRUE(capture.contains("Collapsed 1 duplicate usage row(s); the highest figure stands."));
    std::map<TimePoint, Tally> byDay;
    for (const auto& row : rows())
        byDay.emplace(row->dayStart(), figures(*row));
    ASSERT_EQ(byDay.size(), 2u);
    EXPECT_EQ(byDay[day1], (Tally{day1, 4, 2, 1}));
    EXPECT_EQ(byDay[day2], (Tally{day2, 13, 5, 3})) << "the take made meanwhile counts once";
    EXPECT_FALSE(context().hasChanges());
    // Once everything has been reconciled, another pass reports 0.
    Started again(UsageLedger::reconcileAside(context()));
    ASSERT_TRUE(waitUntil([&] { return again.ended(); }, "the second reconciliation to end"));
    EXPECT_EQ(again.get(), 0);

    // A stop before the history is back raises nothing.
    addTake(local(2025, 3, 3, 9), 1, "h");
    context().save();
    std::stop_source stop;
    // Stop is requested before the work is started, so it ends with CancellationError and the new
    // day's take does not get a row.
    auto stopped = UsageLedger::reconcileAside(context(), stop.get_token());
    stop.request_stop();
    Started stoppedEnd(std::move(stopped));
    ASSERT_TRUE(waitUntil([&] { return stoppedEnd.ended(); }, "the stopped reconciliation to end"));
    EXPECT_THROW(stoppedEnd.get(), platform::CancellationError);
    EXPECT_EQ(rows().size(), 2u);
    store_.reset(); // before its folder goes
}

TEST(UsageLedger, TotalsSinceADayIncludeThatDay)
{
    // d0 is 100 days after the epoch. The tally before d0 is left out, d0's is counted, and d1's
    // negative figures count as zero: words 10 + 0, takes 2 + 1, seconds 1.5 + 0.
    const TimePoint d0{std::chrono::hours(24 * 100)}, d1 = d0 + std::chrono::hours(24);
    const std::vector<Tally> tallies = {{d0 - std::chrono::hours(24), 9, 9, 9}, {d0, 1.5, 10, 2}, {d1, -4, -3, 1}};
    const auto sum = UsageLedger::totals(tallies, d0);
    EXPECT_EQ(sum.words, 10);
    EXPECT_EQ(sum.takes, 3);
    EXPECT_EQ(sum.seconds, 1.5);
}
