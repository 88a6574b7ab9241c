/*
 * Opens a second Xlib connection to $DISPLAY and drives the keyboard through the XTest extension.
 * A chord's key code maps through the carbon key table to a keysym, then to this server's keycode.
 * Its modifier bits map to the left-hand Control, Alt, Shift and Super keys. press and release
 * wrap the key in modifier events in mirrored order and then sync. grab runs under X11ErrorTrap,
 * so a refused grab reads as false. The destructor turns NumLock off before closing.
 */
#include "support/x11/X11TestClient.h"

#include "support/x11/OwnDisplay.h"

#include "platform/hotkeys/CarbonKeyTable.h"
#include "platform/keys/X11ErrorTrap.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>
#include <utility>
#include <vector>

namespace parlane::testing {

using platform::KeyChord;
namespace carbon = platform::carbon;

namespace {
// Press order. Release walks this list reversed, so Control goes down first and up last.
std::vector<std::pair<std::uint32_t, KeySym>> modifierKeys()
{
    return {{carbon::controlKey, XK_Control_L},
            {carbon::optionKey, XK_Alt_L},
            {carbon::shiftKey, XK_Shift_L},
            {carbon::cmdKey, XK_Super_L}};
}
} // namespace

// No connection is attempted when DISPLAY is unset or empty. display_ also stays null if
// XOpenDisplay fails, which connected() reports.
X11TestClient::X11TestClient()
{
    if (displayNamed())
        display_ = XOpenDisplay(nullptr);
}

bool X11TestClient::displayNamed()
{
    // Runs ensureOwnDisplay before DISPLAY is read.
    ensureOwnDisplay();
    const char* name = std::getenv("DISPLAY");
    return name && *name;
}

X11TestClient::~X11TestClient()
{
    if (display_) {
        // Leaves NumLock off for whatever runs next on the display.
        setNumLock(false);
        XCloseDisplay(display_);
    }
}

unsigned int X11TestClient::keycode(KeyChord chord) const
{
    const auto* key = platform::carbonKey(chord.keyCode);
    // An unknown key code throws. A keysym absent from the server's keymap maps to keycode 0.
    if (!key)
        throw std::invalid_argument("no such key");
    return XKeysymToKeycode(display_, key->keysym);
}

void X11TestClient::modifiers(KeyChord chord, bool down)
{
    auto keys = modifierKeys();
    if (!down)
        std::reverse(keys.begin(), keys.end());
    for (const auto& [bit, keysym] : keys)
        if (chord.modifiers & bit)
            XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, keysym), down ? True : False, 0);
}

void X11TestClient::press(KeyChord chord)
{
    modifiers(chord, true);
    XTestFakeKeyEvent(display_, keycode(chord), True, 0);
    // Syncing here means the server has handled the events before the caller goes on.
    XSync(display_, False);
}

void X11TestClient::release(KeyChord chord)
{
    XTestFakeKeyEvent(display_, keycode(chord), False, 0);
    modifiers(chord, false);
    XSync(display_, False);
}

void X11TestClient::pressAndRelease(KeyChord chord)
{
    press(chord);
    release(chord);
}

bool X11TestClient::grab(KeyChord chord)
{
    platform::X11ErrorTrap trap(display_);
    XGrabKey(display_, int(keycode(chord)), platform::xModifiersFromCarbon(chord.modifiers),
             DefaultRootWindow(display_), False, GrabModeAsync, GrabModeAsync);
    // Another client already holding the same passive grab raises an error; the trap catches it,
    // and the result is false.
    return trap.sync() == 0;
}

void X11TestClient::ungrab(KeyChord chord)
{
    platform::X11ErrorTrap trap(display_);
    XUngrabKey(display_, int(keycode(chord)), platform::xModifiersFromCarbon(chord.modifiers),
               DefaultRootWindow(display_));
}

bool X11TestClient::keyboardFree()
{
    // An active grab succeeds only when no other client holds the keyboard. A successful one is
    // let go at once.
    const int status =
        XGrabKeyboard(display_, DefaultRootWindow(display_), False, GrabModeAsync, GrabModeAsync, CurrentTime);
    if (status == GrabSuccess)
        XUngrabKeyboard(display_, CurrentTime);
    XSync(display_, False);
    return status == GrabSuccess;
}

void X11TestClient::setNumLock(bool on)
{
    // Finds the modifier mask NumLock is bound to. If it is bound to none, the mask is 0 and the
    // lock call changes nothing.
    const unsigned int mask = XkbKeysymToModifiers(display_, XK_Num_Lock);
    XkbLockModifiers(display_, XkbUseCoreKbd, mask, on ? mask : 0);
    XSync(display_, False);
}

bool X11TestClient::numLockOn() const
{
    XkbStateRec state{};
    XkbGetState(display_, XkbUseCoreKbd, &state);
    // Reads the locked modifiers, not the latched or base ones, through the core keyboard.
    return (state.locked_mods & XkbKeysymToModifiers(display_, XK_Num_Lock)) != 0;
}

} // namespace parlane::testing
