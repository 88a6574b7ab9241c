#include "platform/keys/KeyEventPoster.h"

#include "platform/keys/X11ErrorTrap.h"
#include "platform/log/Logger.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cstddef>
#include <memory>
#include <vector>

namespace parlane::platform {

namespace {

const Logger& logger()
{
    static const Logger log("KeyEventPoster");
    return log;
}

struct DisplayCloser {
    void operator()(Display* display) const { XCloseDisplay(display); }
};
using DisplayHandle = std::unique_ptr<Display, DisplayCloser>;

DisplayHandle openDisplay()
{
    return DisplayHandle(XOpenDisplay(nullptr));
}

bool hasXTest(Display* display)
{
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    return XTestQueryExtension(display, &eventBase, &errorBase, &major, &minor) == True;
}

// The keyboard's accessibility controls, as the person set them, apply to synthetic keys too: with slow keys on, the
// server takes a key only once it has been held for their delay, and waits on one key at a time; with bounce keys on,
// it drops a press of a key let go less than their delay before (the bind's Ctrl, just now). Each event of the chord
// waits as a person's would: `first` before the first press, `hold` before each later event that follows a press.
struct Pacing {
    unsigned int first = 0;
    unsigned int hold = 0;
};

Pacing pacingOf(Display* display)
{
    // A little past each delay: the server's timer and ours start at different moments.
    constexpr unsigned int kMargin = 50;
    Pacing pacing;
    XkbDescPtr keyboard = XkbAllocKeyboard();
    if (!keyboard)
        return pacing;
    if (XkbGetControls(display, XkbAllControlsMask, keyboard) == Success && keyboard->ctrls) {
        const XkbControlsRec& controls = *keyboard->ctrls;
        if ((controls.enabled_ctrls & XkbSlowKeysMask) != 0)
            pacing.hold = controls.slow_keys_delay + kMargin;
        if ((controls.enabled_ctrls & XkbBounceKeysMask) != 0)
            pacing.first = controls.debounce_delay + kMargin;
    }
    XkbFreeKeyboard(keyboard, 0, True);
    return pacing;
}

} // namespace

bool XTestKeyPoster::isTrusted()
{
    auto display = openDisplay();
    return display && hasXTest(display.get());
}

bool XTestKeyPoster::modifiersHeld()
{
    auto display = openDisplay();
    if (!display)
        return false;
    // The keyboard as the server sees it: the person's keys and every synthetic one alike.
    char down[32] = {};
    XQueryKeymap(display.get(), down);
    XModifierKeymap* map = XGetModifierMapping(display.get());
    if (!map)
        return false;
    bool held = false;
    for (int i = 0; i < 8 * map->max_keypermod && !held; ++i) {
        const KeyCode key = map->modifiermap[i];
        held = key != 0 && (down[key / 8] & (1 << (key % 8))) != 0;
    }
    XFreeModifiermap(map);
    return held;
}

void XTestKeyPoster::postPasteChord(PasteChord chord)
{
    if (chord == PasteChord::none)
        return;
    auto display = openDisplay();
    if (!display || !hasXTest(display.get())) {
        logger().warning("cannot post the paste chord: no X display with XTEST");
        return;
    }
    std::vector<KeySym> symbols;
    switch (chord) {
    case PasteChord::controlV: symbols = {XK_Control_L, XK_v}; break;
    case PasteChord::controlShiftV: symbols = {XK_Control_L, XK_Shift_L, XK_v}; break;
    case PasteChord::shiftInsert: symbols = {XK_Shift_L, XK_Insert}; break;
    case PasteChord::none: break;
    }
    std::vector<KeyCode> keys;
    for (const KeySym symbol : symbols)
        keys.push_back(XKeysymToKeycode(display.get(), symbol));
    if (std::ranges::count(keys, KeyCode(0)) > 0) {
        logger().warning("cannot post the paste chord: the keyboard lacks one of its keys");
        return;
    }
    // The server waits out each event's pause before it reads our next request: the sync returns once the chord is in.
    const Pacing pacing = pacingOf(display.get());
    X11ErrorTrap trap(display.get());
    for (std::size_t i = 0; i < keys.size(); ++i)
        XTestFakeKeyEvent(display.get(), keys[i], True, i == 0 ? pacing.first : pacing.hold);
    for (auto key = keys.rbegin(); key != keys.rend(); ++key)
        XTestFakeKeyEvent(display.get(), *key, False, key == keys.rbegin() ? pacing.hold : 0);
    if (trap.sync() != 0)
        logger().warning("the X server refused the paste chord");
}

} // namespace parlane::platform
