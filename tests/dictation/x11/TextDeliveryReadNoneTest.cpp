// A paste whose window's program read none of the text from us, over the real X11 clipboard: the text stays on the
// clipboard and the primary selection both, for the keys the notice names, and a program that reads it a little
// later has it after all.
#include "PasteFixture.h"

#include "dictation/TextDelivery.h"
#include "platform/clipboard/Clipboard.h"
#include "support/WaitUntil.h"
#include "support/dictation/Delivered.h"
#include "support/x11/X11Peer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace parlane;
using parlane::testing::Paste;
using parlane::testing::delivered;
using parlane::testing::kPatientRead;
using parlane::testing::onX11;
using parlane::testing::X11Peer;
using platform::RunningApplication;

namespace {

TEST(TextDeliveryReadNone, TheTextStaysInBothSelectionsForTheKeysToldAndALateReadHasItAfterAll)
{
    if (!onX11())
        GTEST_SKIP() << "no X display";
    platform::QtClipboard clipboard{kPatientRead};
    clipboard.setText("old");
    X11Peer selected("primary-text");
    // Busy when the chord comes: it reads the clipboard only when told.
    Paste paste(clipboard, {"Mystery", "ctrl", "read-when-told"});
    auto& [other, window, clock, workspace, keys, inspector, notices, withdrawn, delivery] = paste;
    X11Peer reader("reader");
    ASSERT_TRUE(other.connected() && selected.started() && window.started() && reader.started());
    std::vector<DeliveryOutcome> outcomes;
    const RunningApplication target{pid_t(window.pid()), window.window(), "Mystery", {.windowClass = "Mystery"}};

    ASSERT_EQ(delivered(delivery.deliver("dictated text", target, true, false,
                                         [&](DeliveryOutcome told) { outcomes.push_back(told); })),
              DeliveryRoute::paste);
    clock.advance(TextDelivery::kPasteDelaySeconds);
    ASSERT_FALSE(window.waitFor("release Control_L").empty());
    clock.advance(TextDelivery::kRestoreDelaySeconds);
    ASSERT_TRUE(parlane::testing::waitUntil([&] { return !notices.empty(); }, "the notice"));
    const std::string told = TextDelivery::pastedOtherwise(target.facts, platform::PasteChord::controlV);
    EXPECT_EQ(notices, std::vector{told});
    EXPECT_TRUE(outcomes.empty()) << "it may still read the text";
    EXPECT_EQ(selected.waitFor("lost"), "lost");
    EXPECT_EQ(reader.ask("read", "read"), "read dictated text");
    EXPECT_EQ(reader.ask("read-primary", "read"), "read dictated text") << "the middle button pastes it";

    EXPECT_EQ(window.ask("read-now", "paste"), "paste dictated text");
    clock.advance(TextDelivery::kLateLookSeconds);
    ASSERT_TRUE(parlane::testing::waitUntil([&] { return !outcomes.empty(); }, "the outcome"));
    EXPECT_EQ(outcomes, std::vector{DeliveryOutcome::pasted});
    EXPECT_EQ(withdrawn, std::vector{told});
    EXPECT_EQ(notices, std::vector{told});
    EXPECT_TRUE(parlane::testing::waitUntil([&] { return clipboard.text() == "old"; }, "the clipboard given back"));
    EXPECT_EQ(reader.ask("read-primary", "read"), "read peer selection") << "the primary selection's text is back";
}

} // namespace
