#pragma once
// What the application does with the key binds: chord text, availability, assignment with its clash and
// availability checks, reset, the in-take switch and the one-time retirement of old colliding defaults.
// Main thread only; each call works on the hot-key kit it is given.

#include "dictation/KeyBind.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace parlane {

namespace platform {
class HotKeyKit;
class UserDefaults;
} // namespace platform

// Posted after a chord was assigned and after all binds were reset (no object, no user info).
inline constexpr const char* kKeyBindsDidChange = "parlane.keyBindsDidChange";
// Set once the retirement of colliding defaults has run in a defaults domain.
inline constexpr const char* kCollidingDefaultsDidRetireKey = "parlane.keyBinds.collidingDefaultsDidRetire";

struct RetiredDefaultChord {
    std::string name;
    platform::KeyChord chord;
};
// Default chords of an earlier release that the retirement takes back, in order.
const std::vector<RetiredDefaultChord>& retiredDefaultChords();

// Key code → text for the keys that show a symbol or a word of their own.
const std::map<std::uint32_t, std::string>& specialKeyNames();

// The Carbon mask's modifiers as Linux desktops write them, in the order Ctrl, Alt, Shift, Super, each followed
// by "+"; "" for none.
std::string modifierGlyphs(std::uint32_t modifiers);
// The display text of a chord; "" for none.
std::string chordText(platform::HotKeyKit& kit, const std::optional<platform::KeyChord>& chord);
// The chord text of the "Start dictation" bind as stored now; "" when it has no chord.
std::string startDictationShortcutLabel(platform::HotKeyKit& kit);
// "Press <chord text>, talk, and press it again"; none for an empty chord text. A chord held by another
// program is advertised as such instead.
std::optional<std::string> bindHint(const std::string& chordText, bool heldElsewhere = false);

// True when the bind has a chord that another program holds, so pressing it never reaches Parlane: the grab,
// tried again, is refused, or (for a bind not live now) a probe finds the chord taken. Without an X server,
// false.
bool isChordHeldElsewhere(platform::HotKeyKit& kit, const KeyBind& bind);
// The chord of "Start dictation" as the places that advertise it show it.
struct StartDictationChord {
    std::string text; // "" when the bind has no chord
    bool heldElsewhere = false;
    friend bool operator==(const StartDictationChord&, const StartDictationChord&) = default;
};
StartDictationChord startDictationChord(platform::HotKeyKit& kit);
// The Key Binds row's sentence for a chord another program holds.
std::string heldElsewhereRefusal(const std::string& chordText);

// Whether a global hot key can be registered for the chord now.
bool isChordAvailable(platform::HotKeyKit& kit, std::uint32_t keyCode, std::uint32_t modifiers);

// Runs once per defaults domain: puts every bind still holding its retired chord back to its default.
// Answers the names reset.
std::vector<std::string> retireCollidingDefaults(platform::HotKeyKit& kit, platform::UserDefaults& defaults);

// Switches the in-take binds on or off: on exactly while a take is up.
void setInTakeBindsEnabled(platform::HotKeyKit& kit, bool enabled);

// The first bind other than `skipName` whose current chord is `chord`.
std::optional<KeyBind> clashingBind(platform::HotKeyKit& kit, platform::KeyChord chord, const std::string& skipName);

// True when a global grab of the chord would take a key other programs need for typing: it has none of Ctrl,
// Alt and Super, and its key types or moves something (anything but a function key).
bool takesTypingKeys(platform::KeyChord chord);
// True when a global grab of the chord would take a command other programs give their own keys (undo, copy,
// quit, moving by word): Ctrl or Ctrl+Shift, without Alt or Super, with a key that types a character or with
// Tab, Return, Backspace, Delete, Home, End, Page Up, Page Down or an arrow.
bool shadowsProgramCommands(platform::KeyChord chord);

struct ChordAssignment {
    enum class Kind { assigned, unavailable, takenBy, needsModifier, commandChord };
    Kind kind = Kind::assigned;
    std::string title; // takenBy: the title of the bind that holds the chord

    static ChordAssignment assigned() { return {Kind::assigned, {}}; }
    static ChordAssignment unavailable() { return {Kind::unavailable, {}}; }
    // An always-on bind refused a chord that `takesTypingKeys`.
    static ChordAssignment needsModifier() { return {Kind::needsModifier, {}}; }
    // An always-on bind refused a chord that `shadowsProgramCommands`.
    static ChordAssignment commandChord() { return {Kind::commandChord, {}}; }
    static ChordAssignment takenBy(std::string title) { return {Kind::takenBy, std::move(title)}; }
    friend bool operator==(const ChordAssignment&, const ChordAssignment&) = default;
};

// Gives the chord to the bind named `name`, unless another bind holds it, the bind is always on and the chord
// would take typing keys or commands from every program, or the system refuses it; then the in-take binds are on
// exactly when `takeIsUp`.
ChordAssignment assignChord(platform::HotKeyKit& kit, platform::KeyChord chord, const std::string& name, bool takeIsUp);

// The message the screens show for a refused assignment; none for `assigned`.
std::optional<std::string> refusalText(platform::HotKeyKit& kit, platform::KeyChord chord,
                                       const ChordAssignment& assignment);
// The same for a chord already written as text.
std::optional<std::string> refusalText(const std::string& chordText, const ChordAssignment& assignment);

// Every bind back to its default chord; the in-take binds are on exactly when `takeIsUp`.
void resetKeyBinds(platform::HotKeyKit& kit, bool takeIsUp);

} // namespace parlane
