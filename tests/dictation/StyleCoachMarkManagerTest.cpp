/*
 * Tests the coach mark manager. On a show it reads the preferences row, and when the row has not
 * seen the mark it makes a panel through its factory, places it under the anchor's right edge,
 * writes the flag to the store and hides the panel six seconds later. The fixture counts factory
 * calls in panelsMade, and the fake panel writes what happens to it into record. flagInStoreFile
 * reads the store file through its own container, so tests see only what was saved. Time moves
 * only through clock().advance.
 */
#include "dictation/StyleCoachMarkManager.h"

#include "FakeHintPanel.h"
#include "model/RecordSchema.h"
#include "model/UserPreferences.h"
#include "platform/store/ModelContainer.h"
#include "widgets/WidgetTest.h"

#include <gtest/gtest.h>

using namespace parlane;
using parlane::testing::FakeStyleCoachMarkPanel;
using parlane::testing::HintPanelRecord;
using parlane::testing::kCoachMarkSize;
using platform::StoreOperation;

namespace {

// The recording panel's frame.
const QRect kAnchor(300, 40, 240, 44);

class StyleCoachMarkManagerTest : public parlane::testing::WidgetTest {
protected:
    // The factory runs only when the manager decides to show, so panelsMade tells whether a show
    // got that far.
    StyleCoachMarkManagerTest()
        : manager(
              [this] {
                  ++panelsMade;
                  return std::make_unique<FakeStyleCoachMarkPanel>(record);
              },
              clock())
    {
    }

    // Inserts and saves a row with the given flag, so the store already holds it before the
    // manager fetches. The shared row is returned so a test can read it or remove it.
    std::shared_ptr<UserPreferences> addPreferences(std::optional<bool> seen)
    {
        auto preferences = std::make_shared<UserPreferences>();
        preferences->setHasSeenStyleCoachMark(seen);
        context().insert(preferences);
        context().save();
        return preferences;
    }

    // The flag as the store file holds it, read through a context of its own: "true", "false", "unset" or
    // "no row".
    std::string flagInStoreFile()
    {
        // A second container on the same file sees only saved data, never the unsaved changes of
        // context().
        platform::ModelContainer reader(recordSchema(), storeFile());
        auto rows = reader.mainContext().fetch(platform::FetchDescriptor<UserPreferences>());
        if (rows.empty())
            return "no row";
        const auto flag = rows.front()->hasSeenStyleCoachMark();
        // An unset optional gives "unset", so "false" appears only when false was actually stored.
        return !flag ? "unset" : *flag ? "true" : "false";
    }

    // record and panelsMade are declared before manager, so they are built before the manager
    // whose factory writes into both.
    HintPanelRecord record;
    int panelsMade = 0;
    StyleCoachMarkManager manager;
};

TEST(StyleCoachMarkPlacement, RightEdgesMeetAndTheTopIsSixBelowTheAnchor)
{
    struct Case {
        QRect anchor;
        QSize size;
        QPoint expected;
    };
    const Case cases[] = {
        {kAnchor, kCoachMarkSize, {300 + 240 - 260, 40 + 44 + 6}},
        // Wider than the panel: it reaches further left.
        {QRect(10, 0, 100, 36), {260, 70}, {-150, 42}},
        // Not clamped to any screen.
        {QRect(5000, 3000, 100, 36), {260, 70}, {4840, 3042}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StyleCoachMarkManager::origin(c.size, c.anchor), c.expected);
}

TEST_F(StyleCoachMarkManagerTest, TheFirstTakeShowsItMarksTheStoreAndHidesItAfterSixSeconds)
{
    addPreferences(std::nullopt);
    manager.show(kAnchor, container());
    ASSERT_TRUE(record.visible);
    // QRect::bottom() is y + height − 1, so adding 1 gives 84, and adding 6 more gives 90, the
    // same y as the placement rule.
    EXPECT_EQ(record.topLeft, QPoint(kAnchor.x() + kAnchor.width() - kCoachMarkSize.width(), kAnchor.bottom() + 1 + 6));
    EXPECT_EQ(flagInStoreFile(), "true");

    // At 5.9 s the mark is still up. The extra 0.1 s reaches exactly six seconds, which hides it
    // with a single order-out.
    clock().advance(5.9);
    EXPECT_TRUE(record.visible);
    clock().advance(0.1);
    EXPECT_FALSE(record.visible);
    EXPECT_EQ(record.orderOuts, 1);

    // The flag is now true, so no view is set and no panel is made: contents and panelsMade both
    // stay at 1.
    manager.show(kAnchor, container());
    EXPECT_FALSE(record.visible) << "the second take shows none";
    EXPECT_EQ(record.contents, 1);
    EXPECT_EQ(panelsMade, 1);
}

TEST_F(StyleCoachMarkManagerTest, OnlyARowThatHasNotSeenItShowsIt)
{
    const std::pair<std::optional<bool>, bool> cases[] = {{std::nullopt, true}, {false, true}, {true, false}};
    for (const auto& [flag, shows] : cases) {
        HintPanelRecord seen;
        // A new manager and record for each case, so visibility from one case does not carry over
        // to the next.
        StyleCoachMarkManager fresh([&] { return std::make_unique<FakeStyleCoachMarkPanel>(seen); }, clock());
        auto preferences = addPreferences(flag);
        fresh.show(kAnchor, container());
        // The failure message prints −1 for an unset flag.
        EXPECT_EQ(seen.visible, shows) << (flag ? int(*flag) : -1);
        // Every case ends with the flag true, including the one that already had it and showed
        // nothing.
        EXPECT_TRUE(preferences->hasSeenStyleCoachMarkOrDefault());
        // The row is removed and saved, so the next case finds only its own row.
        context().remove(preferences);
        context().save();
    }
}

TEST_F(StyleCoachMarkManagerTest, HidingWithThePanelCancelsTheLateHide)
{
    addPreferences(false);
    manager.show(kAnchor, container());
    clock().advance(2.0);
    manager.cancelDismissalAndOrderOut();
    EXPECT_FALSE(record.visible);
    EXPECT_EQ(record.orderOuts, 1);
    // Advancing to 10 s, well past the six-second mark, still gives one order-out, which shows the
    // cancel also dropped the timer.
    clock().advance(8.0);
    EXPECT_EQ(record.orderOuts, 1) << "nothing ordered out again at 10 s";
}

TEST_F(StyleCoachMarkManagerTest, ATakeCancelledAtOnceStillLeavesTheFlagSet)
{
    addPreferences(std::nullopt);
    manager.show(kAnchor, container());
    manager.cancelDismissalAndOrderOut();
    EXPECT_FALSE(record.visible);
    // The flag is written when the mark is shown, so dismissing it at once does not undo it.
    EXPECT_EQ(flagInStoreFile(), "true");
}

TEST_F(StyleCoachMarkManagerTest, HidingBeforeAnyShowingIsHarmless)
{
    // Cancelling before any show never calls the factory.
    manager.cancelDismissalAndOrderOut();
    EXPECT_EQ(panelsMade, 0);
}

TEST_F(StyleCoachMarkManagerTest, NoRowOrAFailingFetchShowsNothingAndWritesNothing)
{
    manager.show(kAnchor, container());
    EXPECT_EQ(panelsMade, 0) << "no preferences row";

    addPreferences(std::nullopt);
    // With a fetch failure injected, the manager makes no panel, leaves no pending change and
    // keeps the file unset.
    context().injectFailure(StoreOperation::fetch, 1);
    manager.show(kAnchor, container());
    EXPECT_EQ(panelsMade, 0) << "a failing fetch";
    EXPECT_FALSE(context().hasChanges());
    EXPECT_EQ(flagInStoreFile(), "unset");
}

TEST_F(StyleCoachMarkManagerTest, AFailingSaveStillShowsIt)
{
    addPreferences(std::nullopt);
    // A save failure does not stop the showing: the panel appears, the file stays unset, and the
    // six-second hide still runs.
    context().injectFailure(StoreOperation::save, 1);
    manager.show(kAnchor, container());
    EXPECT_TRUE(record.visible);
    EXPECT_EQ(flagInStoreFile(), "unset") << "the save failed";
    clock().advance(6.0);
    EXPECT_FALSE(record.visible) << "and it is dismissed as usual";
}

} // namespace
