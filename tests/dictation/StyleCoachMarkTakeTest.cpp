// The coach mark on the take road: the panel manager asks for it with each take and takes it away with the panel.
#include "support/dictation/TakeRoadFixture.h"
#include "support/WaitUntil.h"

#include "FakeHintPanel.h"
#include "dictation/StyleCoachMarkManager.h"

#include <gtest/gtest.h>

using namespace parlane;
using parlane::testing::FakeStyleCoachMarkPanel;
using parlane::testing::HintPanelRecord;
using parlane::testing::kCoachMarkSize;
using parlane::testing::waitUntil;

namespace {

class StyleCoachMarkTake : public parlane::testing::TakeRoadFixture {
protected:
    // The fixture's makeManager is handed this coach mark manager before any take is requested.
    StyleCoachMarkTake() { makeManager(coachMarkManager); }
    // The panel manager goes before the coach mark it holds.
    ~StyleCoachMarkTake() override { makeManager(coachMark); }

    // The fixture's row with its flag set back to unset and saved, so the first take treats the
    // mark as unseen.
    std::shared_ptr<UserPreferences> addUnseenPreferences()
    {
        auto preferences = addPreferences();
        preferences->setHasSeenStyleCoachMark(std::nullopt);
        context().save();
        return preferences;
    }

    HintPanelRecord hint;
    // Declared after hint, so hint already exists when the factory writes into it. Time comes from
    // the fixture's clock.
    StyleCoachMarkManager coachMarkManager{[this] { return std::make_unique<FakeStyleCoachMarkPanel>(hint); }, clock};
};

TEST_F(StyleCoachMarkTake, TheFirstTakeShowsItUnderThePanelAndItsEndTakesItAway)
{
    const auto preferences = addUnseenPreferences();
    requestTake(true);
    ASSERT_TRUE(hint.visible);
    const QRect anchor = *panel.frame();
    // The same rule as the manager's own test: the mark's right edge meets the panel frame's right
    // edge, and its top is 6 below the frame.
    EXPECT_EQ(hint.topLeft,
              QPoint(anchor.x() + anchor.width() - kCoachMarkSize.width(), anchor.y() + anchor.height() + 6));
    EXPECT_EQ(preferences->hasSeenStyleCoachMark(), std::optional<bool>(true));
    // No unsaved changes remain, so the flag set on this row was saved during the show.
    EXPECT_FALSE(context().hasChanges()) << "saved at once";

    ASSERT_TRUE(waitUntilRecording());
    feed(2.0, 0.3f);
    EXPECT_TRUE(hint.visible);
    commands.finish();
    // Finishing the take orders the panel out, and the mark goes out with it, before its six
    // seconds are up.
    ASSERT_TRUE(waitForOuts(1));
    EXPECT_FALSE(hint.visible) << "gone with the panel";
    EXPECT_EQ(hint.orderOuts, 1);
    // Eight seconds later there is still one order-out, so the timer was cancelled along with the
    // panel.
    clock.advance(8.0);
    EXPECT_EQ(hint.orderOuts, 1) << "no late hide";

    requestTake(true);
    // The flag is now true, so the second take sets no new view.
    EXPECT_EQ(hint.contents, 1) << "the second take shows none";
    EXPECT_FALSE(hint.visible);
    ASSERT_TRUE(waitUntilRecording());
    commands.cancel();
    // waitForOuts counts panel outs across the whole test, so the second take's out is the second.
    ASSERT_TRUE(waitForOuts(2));
}

TEST_F(StyleCoachMarkTake, ATakeCancelledAtOnceStillLeavesTheFlagSet)
{
    const auto preferences = addUnseenPreferences();
    requestTake(true);
    ASSERT_TRUE(waitUntilRecording());
    commands.cancel();
    ASSERT_TRUE(waitForOuts(1));
    EXPECT_FALSE(hint.visible);
    EXPECT_EQ(preferences->hasSeenStyleCoachMark(), std::optional<bool>(true));
    EXPECT_FALSE(context().hasChanges());
}

TEST_F(StyleCoachMarkTake, ATakeThatFailsAtOnceTakesItAwayWhenThePanelGrows)
{
    addUnseenPreferences();
    // A refused microphone makes the take fail right after it starts, while the capture layout
    // first shows the mark.
    microphoneGranted = false;
    requestTake();
    ASSERT_TRUE(hint.visible) << "shown with the capture layout";
    ASSERT_TRUE(waitUntil([&] { return take().showsFailure(); }, "the take to show its failure"));
    ASSERT_TRUE(take().showsFailure());
    EXPECT_FALSE(hint.visible) << "the picker it points at is gone, and the failure grows over it";
    EXPECT_EQ(hint.orderOuts, 1);
    clock.advance(8.0);
    EXPECT_EQ(hint.orderOuts, 1) << "no late hide";
    // Set back so the fixture does not keep the refused microphone.
    microphoneGranted = true;
}

} // namespace
