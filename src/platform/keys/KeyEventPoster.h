#pragma once
// Synthetic key events into the application in front. On X11 the system's Command-V is Ctrl+V, posted
// through the XTEST extension; "trusted" means the X server offers XTEST.

#include <string>
#include <vector>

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

// Records what was posted; trust is set by the test.
class FakeKeyPoster final : public KeyEventPoster {
public:
    bool trusted = true;
    std::vector<std::string> posted; // "paste down", "paste up"

    bool isTrusted() override { return trusted; }
    void postPasteChord() override
    {
        posted.push_back("paste down");
        posted.push_back("paste up");
    }
};

} // namespace parlane::platform
