// Each paste is judged by its own claim of the selections, over the real X11 clipboard: a second paste into the same
// program is not the first one's late read, and a program that reads every text set (a screen reader, a watcher) is
// not the window's paste however much it reads.
#include "PasteFixture.h"

#include "dictation/TextDelivery.h"
#include "platform/clipboard/Clipboard.h"
#include "support/WaitUntil.h"
#include "support/dictation/Delivered.h"
#include "support/x11/X11Peer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace parlane;
using parlane::testing::delivered;
using parlane::testing::kPatientRead;
using parlane::testing::onX11;
using parlane::testing::Paste;
using parlane::testing::X11Peer;
using platform::RunningApplication;

namespace {

// The key bind pressed twice into a program that pastes only when told (a window that takes no text, then one that
// does): the first paste read nothing and is not told as pasted; the second, read, is; whatever was on the clipboard
// before the first (or what the person copied between the two) comes back, and never the first one's guess over the
// second's claim. Where the text is kept on the clipboard, it stays there, and the primary selection that the first
// took for its notice alone comes back all the same once that notice is withdrawn.
TEST(TextDeliveryOwnClaim, ASecondPasteIntoTheSameProgramIsJudgedByItsOwnClaim)
{
    if (!onX11())
        GTEST_SKIP() << "no X display";
    const struct {
        const char* what;
        double apart; // seconds between the two deliveries
        bool copiedBetween;
        bool keep = false; // the text kept on the clipboard
    } cases[] = {
        {"0.2 s apart", 0.2, false},
        {"1 s apart", 1.0, false},
        {"1.9 s apart", 1.9, false},
        {"0.2 s apart, a copy between", 0.2, true},
        {"1 s apart, a copy between", 1.0, true},
        {"1.9 s apart, a copy between", 1.9, true},
        {"0.2 s apart, kept", 0.2, false, true},
        {"1 s apart, kept", 1.0, false, true},
        {"1.9 s apart, a copy between, kept", 1.9, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        platform::QtClipboard clipboard{kPatientRead};
        clipboard.setText("old");
        X11Peer selected("primary-text");
        Paste paste(clipboard, {"Mystery", "ctrl", "read-when-told"});
        auto& [other, window, clock, workspace, keys, inspector, notices, withdrawn, delivery] = paste;
        ASSERT_TRUE(other.connected() && selected.started() && window.started());
        const RunningApplication target{
            pid_t(window.pid()), window.window(), "Mystery", {.windowClass = "Mystery"}, pid_t(window.pid())};
        std::vector<DeliveryOutcome> first, second;

        ASSERT_EQ(delivered(delivery.deliver("dictated text", target, true, c.keep,
                                             [&](DeliveryOutcome told) { first.push_back(told); })),
                  DeliveryRoute::paste);
        clock.advance(TextDelivery::kPasteDelaySeconds);
        ASSERT_FALSE(window.waitFor("release Control_L").empty());
        clock.advance(c.apart - TextDelivery::kPasteDelaySeconds);
        const bool firstSettled = c.apart > TextDelivery::kPasteDelaySeconds + TextDelivery::kRestoreDelaySeconds;
        if (firstSettled)
            ASSERT_TRUE(parlane::testing::waitUntil([&] { return !notices.empty(); }, "the first one's notice"));
        std::unique_ptr<X11Peer> copy;
        if (c.copiedBetween) {
            copy = std::make_unique<X11Peer>("clipboard-text");
            ASSERT_TRUE(copy->started());
        }

        ASSERT_EQ(delivered(delivery.deliver("dictated text", target, true, c.keep,
                                             [&](DeliveryOutcome told) { second.push_back(told); })),
                  DeliveryRoute::paste);
        clock.advance(TextDelivery::kPasteDelaySeconds);
        ASSERT_FALSE(window.waitFor("release Control_L").empty());
        EXPECT_EQ(window.ask("read-now", "paste"), "paste dictated text");
        clock.advance(TextDelivery::kRestoreDelaySeconds);
        ASSERT_TRUE(parlane::testing::waitUntil([&] { return !second.empty(); }, "the second one's outcome"));
        for (double waited = 0; waited < TextDelivery::kLateReadSeconds && first.empty();
             waited += TextDelivery::kLateLookSeconds)
            clock.advance(TextDelivery::kLateLookSeconds);
        ASSERT_TRUE(parlane::testing::waitUntil([&] { return !first.empty(); }, "the first one's outcome"));

        EXPECT_EQ(first, std::vector{DeliveryOutcome::onClipboard}) << "it read none of its text";
        EXPECT_EQ(second, std::vector{DeliveryOutcome::pasted});
        EXPECT_EQ(withdrawn, notices) << "the first one's notice no longer holds once the second gives back";
        const std::string before = c.keep ? "dictated text" : c.copiedBetween ? "peer secret" : "old";
        EXPECT_TRUE(parlane::testing::waitUntil([&] { return clipboard.text() == before; }, "the clipboard given back"))
            << "holds " << clipboard.text().value_or("nothing");
        EXPECT_TRUE(
            parlane::testing::waitUntil([&] { return clipboard.primarySelection()->text() == "peer selection"; },
                                        "the primary selection given back"))
            << "holds " << clipboard.primarySelection()->text().value_or("nothing");
    }
}

// Beside a window whose program reads none of the text, another process of the same executable that reads every text
// set (at every change of a selection's owner, as a screen reader written in Python does, or every so often) reads
// ours before the chord and again when we offer the text on the primary selection: neither is the window's paste.
// The text stays in both selections, and the notice with it.
TEST(TextDeliveryOwnClaim, AProgramOfTheSameExecutableThatReadsEveryTextIsNotTheWindowsPaste)
{
    if (!onX11())
        GTEST_SKIP() << "no X display";
    for (const char* mode : {"watcher", "poller"}) {
        SCOPED_TRACE(mode);
        platform::QtClipboard clipboard{kPatientRead};
        clipboard.setText("old");
        X11Peer selected("primary-text");
        Paste paste(clipboard, {"Mystery", "ctrl", "read-when-told"});
        auto& [other, window, clock, workspace, keys, inspector, notices, withdrawn, delivery] = paste;
        X11Peer watcher(mode);
        ASSERT_TRUE(other.connected() && selected.started() && window.started() && watcher.started());
        const RunningApplication target{
            pid_t(window.pid()), window.window(), "Mystery", {.windowClass = "Mystery"}, pid_t(window.pid())};
        std::vector<DeliveryOutcome> outcomes;

        ASSERT_EQ(delivered(delivery.deliver("dictated text", target, true, false,
                                             [&](DeliveryOutcome told) { outcomes.push_back(told); })),
                  DeliveryRoute::paste);
        ASSERT_EQ(watcher.waitFor("seen clipboard dictated"), "seen clipboard dictated text");
        clock.advance(TextDelivery::kPasteDelaySeconds);
        ASSERT_FALSE(window.waitFor("release Control_L").empty());
        clock.advance(TextDelivery::kRestoreDelaySeconds);
        ASSERT_TRUE(parlane::testing::waitUntil([&] { return !notices.empty(); }, "the notice"));
        // Set off by our offer of the text on the primary selection, it reads both again.
        if (std::string(mode) == "watcher")
            ASSERT_EQ(watcher.waitFor("seen clipboard dictated"), "seen clipboard dictated text");
        ASSERT_EQ(watcher.waitFor("seen primary dictated"), "seen primary dictated text");
        for (double waited = 0; waited <= TextDelivery::kLateReadSeconds && outcomes.empty();
             waited += TextDelivery::kLateLookSeconds)
            clock.advance(TextDelivery::kLateLookSeconds);
        ASSERT_TRUE(parlane::testing::waitUntil([&] { return !outcomes.empty(); }, "the outcome"));

        EXPECT_EQ(outcomes, std::vector{DeliveryOutcome::onClipboard});
        EXPECT_EQ(notices, std::vector{TextDelivery::pastedOtherwise(target.facts, platform::PasteChord::controlV)});
        EXPECT_TRUE(withdrawn.empty());
        EXPECT_EQ(clipboard.text(), "dictated text");
        EXPECT_EQ(clipboard.primarySelection()->text(), "dictated text");
    }
}

} // namespace
