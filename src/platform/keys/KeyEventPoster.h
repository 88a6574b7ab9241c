#pragma once
// Synthetic key events into the application in front. On X11 the system's Command-V is Ctrl+V, posted
// through the XTEST extension; "trusted" means the X server offers XTEST.

namespace parlane::platform {

class KeyEventPoster {
public:
    virtual ~KeyEventPoster() = default;

    // Whether synthetic key events can be posted now (read afresh at every call).
    virtual bool isTrusted() = 0;
    // The paste chord: key down, then key up.
    virtual void postPasteChord() = 0;
};

// XTest over a connection of its own to $DISPLAY, opened at each use.
class XTestKeyPoster final : public KeyEventPoster {
public:
    bool isTrusted() override;
    void postPasteChord() override;
};

} // namespace parlane::platform
