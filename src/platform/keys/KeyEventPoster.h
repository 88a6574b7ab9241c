#pragma once
// Synthetic key events into the application in front. On X11 the system's Command-V is the window's paste chord
// (Ctrl+V, Ctrl+Shift+V in a terminal, Shift+Insert in xterm), posted through the XTEST extension; "trusted" means
// the X server offers XTEST.

#include "platform/keys/PasteChord.h"

namespace parlane::platform {

class KeyEventPoster {
public:
    virtual ~KeyEventPoster() = default;

    // Whether synthetic key events can be posted now (read afresh at every call).
    virtual bool isTrusted() = 0;
    // Whether a modifier key is down now (the person still holding a key bind's Ctrl, Alt or Super): a chord posted
    // meanwhile reaches the window with those modifiers added.
    virtual bool modifiersHeld() { return false; }
    // The paste chord: keys down, then up in reverse order; each held as the keyboard's slow keys and bounce keys ask,
    // where the person has them on.
    virtual void postPasteChord(PasteChord chord) = 0;
};

// XTest over a connection of its own to $DISPLAY, opened at each use.
class XTestKeyPoster final : public KeyEventPoster {
public:
    bool isTrusted() override;
    bool modifiersHeld() override;
    void postPasteChord(PasteChord chord) override;
};

} // namespace parlane::platform
