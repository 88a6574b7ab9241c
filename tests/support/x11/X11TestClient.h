#pragma once
// A second client of the X server the tests run under ($DISPLAY): it types chords through XTest, grabs
// chords as "another program" would, and turns NumLock on and off. While one lives, it holds the display's
// X11TestLock.

#include "platform/hotkeys/KeyChord.h"
#include "support/x11/X11TestLock.h"

struct _XDisplay;

namespace parlane::testing {

class X11TestClient {
public:
    X11TestClient();
    ~X11TestClient();
    X11TestClient(const X11TestClient&) = delete;
    X11TestClient& operator=(const X11TestClient&) = delete;

    // True when $DISPLAY names an X server (tests without one skip).
    static bool displayNamed();
    // False when no X server answers at $DISPLAY.
    bool connected() const { return display_ != nullptr; }
    _XDisplay* display() const { return display_; }

    // Presses the chord's modifiers, then its key; lets go in reverse order. Returns once the server has
    // handled the events.
    void pressAndRelease(platform::KeyChord chord);
    void press(platform::KeyChord chord);
    void release(platform::KeyChord chord);

    // A passive grab of the chord (without lock variants) on the root window by this client; false when refused.
    bool grab(platform::KeyChord chord);
    void ungrab(platform::KeyChord chord);

    // True when no client holds the whole keyboard (an active grab): a grab of this client's own is granted, and
    // let go at once.
    bool keyboardFree();

    void setNumLock(bool on);
    bool numLockOn() const;

private:
    void modifiers(platform::KeyChord chord, bool down);
    unsigned int keycode(platform::KeyChord chord) const;

    X11TestLock lock_; // first in, last out
    _XDisplay* display_ = nullptr;
};

} // namespace parlane::testing
