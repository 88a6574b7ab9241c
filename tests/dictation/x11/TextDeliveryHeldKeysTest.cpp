// The paste chord after the "Paste last result" bind, whose handler runs as its V goes up while the person may still
// hold its Ctrl, Alt and Super: the chord waits until they let go, and goes nowhere while they never do.
#include "PasteFixture.h"

#include "dictation/TextDelivery.h"
#include "platform/clipboard/Clipboard.h"
#include "support/WaitUntil.h"
#include "support/dictation/Delivered.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace parlane;
using parlane::testing::delivered;
using parlane::testing::kPatientRead;
using parlane::testing::onX11;
using parlane::testing::Paste;
using platform::RunningApplication;

namespace {

// The bind's modifiers, down or up, as the person's keyboard sends them.
void holdBindModifiers(Display* display, bool down)
{
    std::vector<KeySym> keys{XK_Control_L, XK_Alt_L, XK_Super_L};
    if (!down)
        std::reverse(keys.begin(), keys.end());
    for (const KeySym key : keys)
        XTestFakeKeyEvent(display, XKeysymToKeycode(display, key), down ? True : False, 0);
    XSync(display, False);
}

std::ptrdiff_t lineAt(const std::vector<std::string>& lines, const std::string& line)
{
    return std::find(lines.begin(), lines.end(), line) - lines.begin();
}

TEST(TextDeliveryHeldKeys, TheChordWaitsForTheBindsModifiersAndGoesNowhereWhileTheyStayDown)
{
    if (!onX11())
        GTEST_SKIP() << "no X display";
    const struct {
        const char* what;
        double heldAfterDue; // seconds the modifiers stay down once the chord is due; < 0: past the bound
    } cases[] = {{"let go as the chord is due", 0.0}, {"let go 0.3 s later", 0.3}, {"held past the bound", -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        platform::QtClipboard clipboard{kPatientRead};
        clipboard.setText("old");
        Paste paste(clipboard, {"Mystery", "ctrl"});
        auto& [other, window, clock, workspace, keys, inspector, notices, withdrawn, delivery] = paste;
        ASSERT_TRUE(other.connected() && window.started());
        const RunningApplication target{
            pid_t(window.pid()), window.window(), "Mystery", {.windowClass = "Mystery"}, pid_t(window.pid())};
        std::vector<DeliveryOutcome> outcomes;

        holdBindModifiers(other.display(), true);
        ASSERT_EQ(delivered(delivery.deliver("dictated text", target, true, false,
                                             [&](DeliveryOutcome told) { outcomes.push_back(told); })),
                  DeliveryRoute::paste);
        clock.advance(TextDelivery::kPasteDelaySeconds);
        if (c.heldAfterDue < 0) {
            clock.advance(TextDelivery::kHeldKeysSeconds);
            ASSERT_TRUE(parlane::testing::waitUntil([&] { return !outcomes.empty(); }, "the outcome"));
            EXPECT_EQ(outcomes, std::vector{DeliveryOutcome::onClipboard});
            EXPECT_EQ(notices, std::vector{std::string(TextDelivery::kPasteItYourself)});
            EXPECT_EQ(clipboard.text(), "dictated text");
            holdBindModifiers(other.display(), false);
            // Key events reach the window in order: a chord posted meanwhile would stand before this.
            ASSERT_FALSE(window.waitFor("release Control_L").empty());
            const auto lines = window.keyLines();
            EXPECT_EQ(std::count(lines.begin(), lines.end(), "press v"), 0) << "no chord went out";
            continue;
        }
        clock.advance(c.heldAfterDue);
        holdBindModifiers(other.display(), false);
        clock.advance(TextDelivery::kHeldKeysLookSeconds);
        EXPECT_EQ(window.waitFor("paste"), "paste dictated text");
        const auto lines = window.keyLines();
        EXPECT_LT(lineAt(lines, "release Super_L"), lineAt(lines, "press v")) << "the chord went after the let-go";
        clock.advance(TextDelivery::kRestoreDelaySeconds);
        ASSERT_TRUE(parlane::testing::waitUntil([&] { return !outcomes.empty(); }, "the outcome"));
        EXPECT_EQ(outcomes, std::vector{DeliveryOutcome::pasted});
        EXPECT_TRUE(notices.empty());
        EXPECT_TRUE(parlane::testing::waitUntil([&] { return clipboard.text() == "old"; }, "the clipboard given back"));
    }
}

} // namespace
