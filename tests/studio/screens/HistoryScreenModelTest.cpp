/*
 * Checks the History screen's formatting helpers and its HistoryScreenModel against a real store
 * context, without the screen's widgets. makeTake builds takes with fixed defaults. The
 * HistoryModelTest fixture pins the ICU locale and adds and saves takes. It uses searchFor and
 * settle to wait out searches that run on a worker before filteredSessions is read. Tests cover
 * newest-first order, search by lower-casing over raw and polished text, unsaved takes and edits,
 * superseded searches, deletion during a search, and the staged read of a long history.
 */
#include "studio/screens/HistoryFormatters.h"
#include "studio/screens/HistoryScreenModel.h"
#include "support/FixedDates.h"
#include "support/ScopedIcuLocale.h"
#include "support/WaitUntil.h"
#include "catalog/ModelRegistry.h"
#include "support/dictation/OwnHotKeyKit.h"
#include "widgets/WidgetTest.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <algorithm>
#include <cmath>
#include <limits>

namespace parlane {
namespace {

using namespace std::chrono_literals;
using testing::kMarch5;
using testing::ScopedIcuLocale;

// Builds an unsaved take at `at`, passing `polished` in two places, with style id "magic", which
// rowMeta shows as "Magic". The default 75.9 s reads "1:15" in meta.
std::shared_ptr<DictationSession> makeTake(std::string raw, std::string polished, platform::TimePoint at = kMarch5,
                                           double duration = 75.9)
{
    auto take = std::make_shared<DictationSession>(platform::Uuid::random(), at, duration, std::nullopt, std::move(raw),
                                                   polished, polished, "stt", std::nullopt, "en-GB",
                                                   std::vector<std::string>{}, false);
    take->setStyleID(std::string("magic"));
    return take;
}

TEST(HistoryFormatters, DurationsCutToWholeSeconds)
{
    // Durations truncate and never round: 75.9 s is 75 s, or 1 min 15 s, so "1:15". Minutes never
    // roll into hours, so 3723 s is 62 min 3 s. Negative, NaN, infinite and huge values such as
    // 1e300 read "0:00". 1e15 still formats: it holds 16666666666666 whole minutes, and 1e15 −
    // 16666666666666 × 60 leaves 40 seconds.
    const std::pair<double, const char*> cases[] = {
        {0, "0:00"},
        {59.99, "0:59"},
        {75.9, "1:15"},
        {600, "10:00"},
        {3723, "62:03"},
        {-1, "0:00"},
        {-0.5, "0:00"},
        {std::nan(""), "0:00"},
        {std::numeric_limits<double>::infinity(), "0:00"},
        {1e300, "0:00"},
        {1e15, "16666666666666:40"},
    };
    // The streamed value names the failing case.
    for (const auto& [seconds, text] : cases)
        EXPECT_EQ(formatDuration(seconds), text) << seconds;
}

TEST(HistoryFormatters, DateAndTimeFollowTheDefaultLocale)
{
    // Pins the time zone so the time formatter renders kMarch5 the same on any host.
    parlane::testing::ScopedEnv tz("TZ", "UTC");
    {
        // Scoped: the en_GB default ends when the block closes.
        ScopedIcuLocale gb("en_GB");
        EXPECT_EQ(historyDateFormatter().string(kMarch5), "5 Mar 2025");
        EXPECT_EQ(historyTimeFormatter().string(kMarch5), "14:07");
    }
    // A new default locale gets formatters of its own.
    ScopedIcuLocale us("en_US");
    EXPECT_EQ(historyDateFormatter().string(kMarch5), "Mar 5, 2025");
}

TEST(HistoryRowTitle, JoinsLinesAndFallsBack)
{
    // Each case is raw, polished, expected title. Non-empty polished text wins, then raw, then the
    // fixed fallback. Each run of line breaks (\n, \r\n, U+2028, U+2029, U+0085, \v, \f) becomes
    // one space, and breaks at the ends are dropped. Spaces inside a line are kept as typed, so
    // "\r\r\n" between é and ü gives one space.
    const std::tuple<std::string, std::string, std::string> cases[] = {
        {"raw", "a\n\nb\r\nc", "a b c"},
        {"raw", "one\u2028two\u2029three\u0085four\vfive\ffive", "one two three four five five"},
        {"raw", "\n  lead and trail  \n", "  lead and trail  "},
        {"the raw words", "", "the raw words"},
        {"", "", "Untitled recording"},
        {"x", "é\r\r\nü", "é ü"},
    };
    for (const auto& [raw, polished, title] : cases)
        EXPECT_EQ(HistoryScreenModel::rowTitle(*makeTake(raw, polished)), title) << polished;
}

// Members are built in declaration order, so systemEngines exists before registry takes a
// reference to it.
class HistoryModelTest : public parlane::testing::WidgetTest {
protected:
    // en_GB fixes the count grouping ("1,050") and the date order that the expectations spell out.
    HistoryModelTest() : locale_("en_GB") {}

    // Inserted and saved at once, so the model sees the take as stored.
    std::shared_ptr<DictationSession> add(std::string raw, std::string polished, platform::TimePoint at)
    {
        auto take = makeTake(std::move(raw), std::move(polished), at);
        context().insert(take);
        context().save();
        return take;
    }

    // Searches for `text` and waits for the search, which runs on a worker.
    static void searchFor(HistoryScreenModel& model, std::string text)
    {
        model.setSearch(std::move(text));
        settle(model);
    }
    // Delivers the store's change signals and waits for the search they start again.
    static void settle(HistoryScreenModel& model)
    {
        // processEvents first delivers queued store changes, which may start a new search; only
        // after that does waiting on searching() mean the list is final.
        QCoreApplication::processEvents();
        ASSERT_TRUE(parlane::testing::waitUntil([&] { return !model.searching(); }, "the search to end"));
    }

    std::vector<std::string> titles(const TakeList& list)
    {
        std::vector<std::string> out;
        for (const auto& take : list)
            out.push_back(HistoryScreenModel::rowTitle(*take));
        return out;
    }

    ScopedIcuLocale locale_;
    parlane::testing::OwnHotKeyKit hotKeys;
    SystemEngines systemEngines;
    ModelRegistry registry{{library(), library() / "Application Support", resources()}, systemEngines};
};

TEST_F(HistoryModelTest, SearchMatchesRawOrPolishedLowerCased)
{
    // Each later take is an hour newer, so the list reads bottom to top.
    add("the cat sat", "", kMarch5);
    add("nothing here", "A CATalogue", kMarch5 + 1h);
    add("dog", "Dog", kMarch5 + 2h);
    add("STRASSE", "", kMarch5 + 3h);
    HistoryScreenModel model(context(), hotKeys.kit, registry);
    EXPECT_EQ(titles(model.filteredSessions()),
              (std::vector<std::string>{"STRASSE", "Dog", "A CATalogue", "the cat sat"}));
    // Trimmed and lower-cased to "cat": it matches raw "the cat sat" and polished "A CATalogue",
    // but not "Dog" or "STRASSE".
    searchFor(model, "  CAT ");
    EXPECT_EQ(titles(model.filteredSessions()), (std::vector<std::string>{"A CATalogue", "the cat sat"}));
    // Whitespace alone counts as no search, so all four show.
    searchFor(model, " \n\t ");
    EXPECT_EQ(model.filteredSessions().size(), 4u);
    searchFor(model, "straße");
    EXPECT_TRUE(model.filteredSessions().empty()) << "lower-casing, not folding: ß does not become ss";
    searchFor(model, "xyz");
    // The message quotes the search as typed, and zero takes the plural.
    EXPECT_EQ(model.emptyState().message, "No transcript contains “xyz”.");
    EXPECT_EQ(model.countText(), "0 ITEMS");
}

TEST_F(HistoryModelTest, SearchLowerCasesAnyTextAndSeesUnsavedTakes)
{
    add("Une ÉCOLE", "", kMarch5);
    add("plain", "ΣΟΦΙΑ", kMarch5 + 1h);
    add("Ecole", "", kMarch5 + 2h);
    HistoryScreenModel model(context(), hotKeys.kit, registry);
    // "école" finds "Une ÉCOLE" because É lower-cases to é, but not "Ecole". "ECOLE" finds only
    // "Ecole": accents stay and only case goes.
    const std::pair<const char*, std::vector<std::string>> cases[] = {
        {"école", {"Une ÉCOLE"}},
        {"ECOLE", {"Ecole"}},
        {"σοφ", {"ΣΟΦΙΑ"}},
        {"une é", {"Une ÉCOLE"}},
    };
    for (const auto& [search, expected] : cases) {
        searchFor(model, search);
        EXPECT_EQ(titles(model.filteredSessions()), expected) << search;
    }

    // A take not yet saved, and an unsaved edit, are searched as the store will hold them.
    searchFor(model, "école");
    // Inserted but never saved; settle delivers the insertion and reruns the search.
    auto unsaved = makeTake("école neuve", "", kMarch5 + 3h);
    context().insert(unsaved);
    settle(model);
    EXPECT_EQ(titles(model.filteredSessions()), (std::vector<std::string>{"école neuve", "Une ÉCOLE"}));
    // Row 1 is "Une ÉCOLE"; its raw text changes without a save, and the rerun drops it.
    model.filteredSessions()[1]->setRawTranscript("Une classe");
    settle(model);
    EXPECT_EQ(titles(model.filteredSessions()), (std::vector<std::string>{"école neuve"}));
    // One match takes the singular.
    EXPECT_EQ(model.countText(), "1 ITEM");
    searchFor(model, "");
    EXPECT_EQ(model.filteredSessions().size(), 4u);
}

TEST_F(HistoryModelTest, ANewerSearchSupersedesTheOneUnderWayAndTheListShowsMeanwhile)
{
    add("the cat sat", "", kMarch5);
    add("a dog", "", kMarch5 + 1h);
    add("cat and dog", "", kMarch5 + 2h);
    HistoryScreenModel model(context(), hotKeys.kit, registry);
    std::vector<std::vector<std::string>> shown;
    // Records every list the model announces, so the test can prove the "cat" result never reached
    // it.
    QObject::connect(&model, &HistoryScreenModel::changed, [&] { shown.push_back(titles(model.filteredSessions())); });

    // No settle here, so the search is still on the worker when it is checked.
    model.setSearch("cat");
    EXPECT_TRUE(model.searching());
    EXPECT_EQ(model.filteredSessions().size(), 3u) << "every take shows until the search comes back";
    // Issued while "cat" still runs; only this one's result may land.
    model.setSearch("dog");
    settle(model);
    EXPECT_EQ(titles(model.filteredSessions()), (std::vector<std::string>{"cat and dog", "a dog"}));
    for (const auto& list : shown)
        EXPECT_NE(list, (std::vector<std::string>{"cat and dog", "the cat sat"})) << "the older search never shows";

    // Clearing shows every take at once; a search for what was searched before runs again.
    model.setSearch("");
    EXPECT_FALSE(model.searching());
    EXPECT_EQ(model.filteredSessions().size(), 3u);
    searchFor(model, "sat");
    EXPECT_EQ(titles(model.filteredSessions()), (std::vector<std::string>{"the cat sat"}));

    // A take deleted while a search is under way leaves the list at once.
    model.setSearch("a");
    const auto gone = model.filteredSessions()[0];
    context().remove(gone);
    context().save();
    QCoreApplication::processEvents();
    // The removed identity is already out of the list before the search ends.
    EXPECT_FALSE(model.filteredSessions().indexOf(gone->persistentModelID()));
    settle(model);
    EXPECT_EQ(titles(model.filteredSessions()), (std::vector<std::string>{"cat and dog", "a dog"}));
}

TEST_F(HistoryModelTest, ALongHistoryShowsItsNewestTakesBeforeItHasBeenReadWhole)
{
    // Take i sits i minutes after kMarch5, so "take 1049" is the newest. All of them are saved
    // once.
    for (int i = 0; i < 1050; ++i)
        context().insert(makeTake("take " + std::to_string(i), "", kMarch5 + std::chrono::minutes(i)));
    context().save();
    HistoryScreenModel model(context(), hotKeys.kit, registry);
    // Only the first 400 rows are read when the model is built. size() already counts all 1050,
    // and rows past 400 are empty.
    const std::vector<platform::PersistentIdentifier> first = model.filteredSessions().identities();
    EXPECT_EQ(first.size(), 400u);
    EXPECT_EQ(model.filteredSessions().size(), 1050u) << "every take counted from the start";
    EXPECT_EQ(model.countText(), "1,050 ITEMS") << "grouped as the locale writes it";
    EXPECT_EQ(HistoryScreenModel::rowTitle(*model.filteredSessions().front()), "take 1049");
    EXPECT_FALSE(model.filteredSessions()[400]) << "not known yet";

    ASSERT_TRUE(parlane::testing::waitUntil([&] { return model.filteredSessions().complete(); },
                                            "every take to be listed"));
    EXPECT_EQ(model.countText(), "1,050 ITEMS");
    const auto& all = model.filteredSessions().identities();
    // The complete list begins with the same 400 identities, in the same order.
    EXPECT_TRUE(std::equal(first.begin(), first.end(), all.begin())) << "the rows shown first stay in place";
    EXPECT_EQ(HistoryScreenModel::rowTitle(*model.filteredSessions()[1049]), "take 0");
    // A change of the store may have listed every take at once and cancelled the read aside: it winds down on the
    // main loop, which must turn for it before the test ends.
    ASSERT_TRUE(parlane::testing::waitUntil([&] { return !model.readingAll(); }, "the read of every take to end"));
}

TEST_F(HistoryModelTest, MetaJoinsDateTimeDurationAndStyle)
{
    const auto take = add("raw", "p", kMarch5);
    // 1:15 comes from makeTake's 75.9 s and Magic from its style id; the parts are joined with " ·
    // ".
    EXPECT_EQ(HistoryScreenModel::rowMeta(*take), "5 Mar 2025 · 14:07 · 1:15 · Magic");
}

} // namespace
} // namespace parlane
