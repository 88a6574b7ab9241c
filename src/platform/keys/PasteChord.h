#pragma once
// The chord that pastes the clipboard into a window, as the window's X class (WM_CLASS) names its program. Most
// programs paste with Ctrl+V; terminals take Ctrl+V as "insert the next key literally" and paste with Ctrl+Shift+V;
// a few terminals have no chord that may be posted for them, and the person pastes by hand.

#include <string_view>

namespace parlane::platform {

enum class PasteChord {
    controlV,
    controlShiftV,
    byHand, // nothing is posted
};

struct WindowPaste {
    PasteChord chord = PasteChord::controlV;
    // What a person presses there to paste the clipboard, as Linux desktops write chords; empty when the window has
    // no such key.
    std::string_view keys = "Ctrl+V";
};

// The paste of a window of class `windowClass` (compared without regard to case: programs have changed theirs over
// the years); any class not known as a terminal pastes with Ctrl+V.
WindowPaste windowPaste(std::string_view windowClass);

} // namespace parlane::platform
