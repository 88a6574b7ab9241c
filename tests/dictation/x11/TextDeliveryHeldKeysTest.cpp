// The paste chord after the "Paste last result" bind, whose handler runs as its V goes up while the person may still
// hold its Ctrl, Alt and Super: the chord waits until they let go, and goes nowhere while they never do. Its keys are
// held as the keyboard's slow keys and bounce keys ask, where the person has them on.
#include "PasteFixture.h"

#include "dictation/TextDelivery.h"
#include "platform/clipboard/Clipboard.h"
#include "support/WaitUntil.h"
#include "support/dictation/Delivered.h"

#include <gtest/gtest.h>

#include <X11/XKBlib.h>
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

// One of the keyboard's accessibility controls (slow keys, bounce keys) on with a delay of `delay` ms, as the person
// turns it on, until this goes.
class KeyboardControlOn {
public:
    KeyboardControlOn(Display* display, unsigned int control, unsigned short delay)
        : display_(display), control_(control)
    {
        set([&](XkbControlsRec& controls) {
            controls.enabled_ctrls |= control;
            (control == XkbSlowKeysMask ? controls.slow_keys_delay : controls.debounce_delay) = delay;
        });
    }
    ~KeyboardControlOn()
    {
        set([&](XkbControlsRec& controls) { controls.enabled_ctrls &= ~control_; });
    }
    KeyboardControlOn(const KeyboardControlOn&) = delete;
    KeyboardControlOn& operator=(const KeyboardControlOn&) = delete;

private:
    template <typename Change>
    void set(Change change)
    {
        XkbDescPtr keyboard = XkbAllocKeyboard();
        ASSERT_NE(keyboard, nullptr);
        ASSERT_EQ(XkbGetControls(display_, XkbAllControlsMask, keyboard), Success);
        change(*keyboard->ctrls);
        XkbSetControls(display_, control_ | XkbControlsEnabledMask, keyboard);
        XkbFreeKeyboard(keyboard, 0, True);
        XSync(display_, False);
    }

    Display* display_;
    unsigned int control_;
};

// A paste of "dictated text" into a window of class "Mystery" whose Ctrl+V pastes, over the clipboard's "old", and
// the outcomes it told.
struct MysteryPaste {
    MysteryPaste() { clipboard.setText("old"); }
    DeliveryRoute deliver()
    {
        const RunningApplication target{pid_t(paste.window.pid()), paste.window.window(), "Mystery",
                                        {.windowClass = "Mystery"}, pid_t(paste.window.pid())};
        return delivered(paste.delivery.deliver("dictated text", target, true, false,
                                                [this](DeliveryOutcome told) { outcomes.push_back(told); }));
    }

    platform::QtClipboard clipboard{kPatientRead};
    Paste paste{clipboard, {"Mystery", "ctrl"}};
    std::vector<DeliveryOutcome> outcomes;
};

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
        MysteryPaste mystery;
        auto& [clipboard, paste, outcomes] = mystery;
        auto& [other, window, clock, workspace, keys, inspector, notices, withdrawn, delivery] = paste;
        ASSERT_TRUE(other.connected() && window.started());

        holdBindModifiers(other.display(), true);
        ASSERT_EQ(mystery.deliver(), DeliveryRoute::paste);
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

// With slow keys on, the server takes a key only once it has been held for their delay, synthetic keys too; with
// bounce keys on, it drops a press of a key let go less than their delay before, as the bind's Ctrl was just now.
// Either way a chord posted at once would not paste.
TEST(TextDeliveryHeldKeys, TheChordIsHeldAsTheKeyboardsSlowKeysAndBounceKeysAsk)
{
    if (!onX11())
        GTEST_SKIP() << "no X display";
    const struct {
        const char* what;
        unsigned int control;
        bool afterTheBind; // the bind's Ctrl, Alt and Super let go as the chord is due
    } cases[] = {{"slow keys", XkbSlowKeysMask, false},
                 {"bounce keys, just after the bind's keys went up", XkbBounceKeysMask, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MysteryPaste mystery;
        auto& [other, window, clock, workspace, keys, inspector, notices, withdrawn, delivery] = mystery.paste;
        const std::vector<DeliveryOutcome>& outcomes = mystery.outcomes;
        ASSERT_TRUE(other.connected() && window.started());
        const KeyboardControlOn on(other.display(), c.control, 300);

        if (c.afterTheBind)
            holdBindModifiers(other.display(), true);
        ASSERT_EQ(mystery.deliver(), DeliveryRoute::paste);
        clock.advance(TextDelivery::kPasteDelaySeconds);
        if (c.afterTheBind) {
            holdBindModifiers(other.display(), false);
            clock.advance(TextDelivery::kHeldKeysLookSeconds);
        }
        EXPECT_EQ(window.waitFor("paste"), "paste dictated text");
        clock.advance(TextDelivery::kRestoreDelaySeconds);
        ASSERT_TRUE(parlane::testing::waitUntil([&] { return !outcomes.empty(); }, "the outcome"));
        EXPECT_EQ(outcomes, std::vector{DeliveryOutcome::pasted});
        EXPECT_TRUE(notices.empty());
    }
}

} // namespace
