// Deliveries that overlap, over fakes on the manual clock: a newer one that starts while an older one is under way.
#include "TextDeliveryFixture.h"

#include "support/dictation/Delivered.h"

#include <gtest/gtest.h>

#include <QCoro/QCoroTask>

namespace parlane::testing {
namespace {

using platform::RunningApplication;

// The key bind pressed again just as the first paste gives back: the second's read of a selection (aside, which
// takes a moment) was asked while it held the first one's text and answers after the give-back. The second gives back
// what the person had, not the first one's text it read on the way.
TEST_F(TextDeliveryTest, ANewerDeliveryWhoseReadOutlastsAnOlderOnesGiveBackKeepsNoTextOfOurs)
{
    const RunningApplication xterm{4444, 0x600003, "XTerm", {.windowClass = "XTerm", .instance = "xterm"}};
    platform::FakeClipboard& primary = *clipboard.primarySelection();
    const struct {
        const char* what;
        const RunningApplication& target;
        platform::FakeClipboard& slow; // the selection whose read takes a moment
    } cases[] = {
        {"the clipboard, into an editor", kEditor, clipboard},
        {"the primary selection, into a terminal that pastes it", xterm, primary},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        startWithSelections();
        ASSERT_EQ(delivered(delivery.deliver("new", c.target, true, false)), DeliveryRoute::paste);
        clock.advance(TextDelivery::kPasteDelaySeconds);
        clock.advance(TextDelivery::kRestoreDelaySeconds - 0.01);

        c.slow.readTakes = [this] { return clock.sleep(0.02); };
        auto second = delivery.deliver("new", c.target, true, false);
        for (int step = 0; step < 10 && !second.isReady(); ++step)
            clock.advance(0.01);
        c.slow.readTakes = nullptr;
        ASSERT_EQ(delivered(std::move(second)), DeliveryRoute::paste);
        EXPECT_EQ(clipboard.text(), "new");
        clock.advance(TextDelivery::kPasteDelaySeconds + TextDelivery::kRestoreDelaySeconds);

        EXPECT_EQ(clipboard.text(), "old");
        EXPECT_EQ(primary.text(), "selected");
    }
}

// The first paste read none, and the person copied something meanwhile: whether ours is still there is read from the
// other program, which answers slowly. The key bind pressed again meanwhile pastes; the first one's verdict, come
// after, is no longer told: the newer delivery speaks for the selections, and its text arrived.
TEST_F(TextDeliveryTest, AnOlderDeliveryEndedByANewerOneWhileItLooksIsNotToldAsFailed)
{
    startWithSelections();
    clipboard.knowsWhoReads = true;
    std::vector<DeliveryOutcome> first, second;
    ASSERT_EQ(delivered(delivery.deliver("new", kEditor, true, false, [&](DeliveryOutcome told) { first.push_back(told); })),
              DeliveryRoute::paste);
    clock.advance(TextDelivery::kPasteDelaySeconds);
    clipboard.takesOverEveryCopy = true; // another program's copy
    clipboard.setText("copied");
    clipboard.takesOverEveryCopy = false;
    int reads = 0;
    clipboard.readTakes = [&] { return clock.sleep(reads++ == 0 ? 1.0 : 0.1); };
    clock.advance(TextDelivery::kRestoreDelaySeconds);

    auto again = delivery.deliver("new", kEditor, true, false, [&](DeliveryOutcome told) { second.push_back(told); });
    for (int step = 0; step < 20 && !again.isReady(); ++step)
        clock.advance(0.01);
    ASSERT_EQ(delivered(std::move(again)), DeliveryRoute::paste);
    clock.advance(TextDelivery::kPasteDelaySeconds);
    clipboard.readers.push_back(kEditor.window);
    clock.advance(1.0);
    clipboard.readTakes = nullptr;

    EXPECT_EQ(second, std::vector{DeliveryOutcome::pasted});
    EXPECT_EQ(first, std::vector{DeliveryOutcome::onClipboard});
    EXPECT_TRUE(notices.empty()) << notices.front();
    EXPECT_EQ(clipboard.text(), "copied");
}

} // namespace
} // namespace parlane::testing
