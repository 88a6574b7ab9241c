#pragma once

#include "platform/keys/KeyEventPoster.h"

#include <string>
#include <vector>

namespace parlane::platform {

// Records what was posted; trust is set by the test.
class FakeKeyPoster final : public KeyEventPoster {
public:
    bool trusted = true;
    std::vector<std::string> posted; // "paste down", "paste up"
    std::vector<PasteChord> chords;  // the chord of each paste posted

    bool isTrusted() override { return trusted; }
    void postPasteChord(PasteChord chord) override
    {
        chords.push_back(chord);
        posted.push_back("paste down");
        posted.push_back("paste up");
    }
};

} // namespace parlane::platform
