/*
 * Holds the key-bind bookkeeping on top of the hot-key kit, which stores every chord. Chord text
 * is built from modifier names plus either a fixed key label or the kit's own key text. Assigning
 * a chord runs a fixed sequence of checks: unchanged, clash with another bind, typing or command
 * keys for always-on binds, and system availability. Only after all of these pass does it store
 * the chord, re-apply the in-take switch and post kKeyBindsDidChange. Reset posts the same
 * notification. The only other state is the once-only retirement flag kept in the user defaults.
 */
#include "dictation/KeyBinds.h"

#include "platform/async/NotificationCenter.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/hotkeys/CarbonKeyTable.h"
#include "platform/hotkeys/HotKeyKit.h"

namespace parlane {

using platform::HotKeyKit;
using platform::KeyChord;

namespace {

// A linear scan over the nine binds; the pointer points into the static vector from
// KeyBind::all(), so it stays valid. Answers nullptr for a name no bind has.
const KeyBind* bindNamed(const std::string& name)
{
    for (const auto& bind : KeyBind::all())
        if (bind.name.rawValue == name)
            return &bind;
    return nullptr;
}

} // namespace

const std::vector<RetiredDefaultChord>& retiredDefaultChords()
{
    namespace key = platform::carbon::key;
    using namespace platform::carbon;
    // Built on first use. Each name must match a bind's raw name, or bindNamed finds no bind and
    // the retirement skips that entry.
    static const std::vector<RetiredDefaultChord> table{
        {"pasteLastResult", {key::v, shiftKey | cmdKey}},
        {"openHistory", {key::one, cmdKey}},
        {"repolishLast", {key::r, optionKey | cmdKey}},
        {"cycleStyle", {key::y, shiftKey | cmdKey}},
    };
    return table;
}

// Keys listed here take these labels ahead of kit.keyText; two codes share "Enter".
const std::map<std::uint32_t, std::string>& specialKeyNames()
{
    // Named as Linux desktops label these keys.
    static const std::map<std::uint32_t, std::string> table{
        {36, "Enter"},    {76, "Enter"}, {53, "Esc"},   {49, "Space"}, {48, "Tab"},
        {51, "Backspace"}, {117, "Delete"}, {123, "Left"}, {124, "Right"}, {126, "Up"},
        {125, "Down"},    {115, "Home"},  {119, "End"},  {116, "Page Up"}, {121, "Page Down"},
    };
    return table;
}

// The output order is fixed whatever the bit order in the mask; for example controlKey | shiftKey
// gives "Ctrl+Shift+".
std::string modifierGlyphs(std::uint32_t modifiers)
{
    using namespace platform::carbon;
    // Option is the Alt key and Command the Super key here.
    std::string names;
    if (modifiers & controlKey)
        names += "Ctrl+";
    if (modifiers & optionKey)
        names += "Alt+";
    if (modifiers & shiftKey)
        names += "Shift+";
    if (modifiers & cmdKey)
        names += "Super+";
    return names;
}

// For example, key code 49 with optionKey gives "Alt+" + "Space" = "Alt+Space"; no chord gives "".
std::string chordText(HotKeyKit& kit, const std::optional<KeyChord>& chord)
{
    if (!chord)
        return {};
    const auto& special = specialKeyNames();
    auto it = special.find(chord->keyCode);
    const std::string key = it != special.end() ? it->second : kit.keyText(chord->keyCode);
    return modifierGlyphs(chord->modifiers) + key;
}

std::string startDictationShortcutLabel(HotKeyKit& kit)
{
    return chordText(kit, kit.chord(startRecordingBindName()));
}

// An empty chord text answers none even when heldElsewhere is true.
std::optional<std::string> bindHint(const std::string& chordText, bool heldElsewhere)
{
    if (chordText.empty())
        return std::nullopt;
    if (heldElsewhere)
        return "Another app holds " + chordText + " \u2014 pick a new key in Key Binds";
    return "Press " + chordText + ", talk, and press it again";
}

bool isChordHeldElsewhere(HotKeyKit& kit, const KeyBind& bind)
{
    return kit.isHeldElsewhere(bind.name);
}

StartDictationChord startDictationChord(HotKeyKit& kit)
{
    const KeyBind* bind = bindNamed(startRecordingBindName().rawValue);
    const std::string text = startDictationShortcutLabel(kit);
    // Short-circuiting means the kit is only asked whether the chord is held elsewhere when the
    // bind exists and has a chord.
    return {text, bind && !text.empty() && isChordHeldElsewhere(kit, *bind)};
}

std::string heldElsewhereRefusal(const std::string& chordText)
{
    return chordText + " is unavailable \u2014 the desktop or another app already holds it, so it never reaches "
                       "Parlane. Click to choose another.";
}

bool isChordAvailable(HotKeyKit& kit, std::uint32_t keyCode, std::uint32_t modifiers)
{
    return kit.isChordAvailable(KeyChord{keyCode, modifiers});
}

// Only a bind whose current chord still equals its retired chord is reset, so a chord the user
// picked stays. Answers the reset names in table order, and nothing on any later run.
std::vector<std::string> retireCollidingDefaults(HotKeyKit& kit, platform::UserDefaults& defaults)
{
    if (defaults.boolForKey(kCollidingDefaultsDidRetireKey))
        return {};
    // Written first, so that a crash below does not run the retirement again over the user's later choices.
    defaults.set(kCollidingDefaultsDidRetireKey, true);
    std::vector<std::string> reset;
    for (const auto& retired : retiredDefaultChords()) {
        const KeyBind* bind = bindNamed(retired.name);
        if (!bind)
            continue;
        const auto current = kit.chord(bind->name);
        // A bind with no chord is left alone.
        if (current && *current == retired.chord) {
            kit.setChord(bind->name, bind->name.defaultChord);
            reset.push_back(retired.name);
        }
    }
    return reset;
}

void setInTakeBindsEnabled(HotKeyKit& kit, bool enabled)
{
    if (enabled)
        kit.enable(names(KeyBind::inTake()));
    else
        kit.disable(names(KeyBind::inTake()));
}

// Compares the optional chord with the chord, so binds without a chord never clash. Answers a copy
// of the first match in KeyBind::all() order.
std::optional<KeyBind> clashingBind(HotKeyKit& kit, KeyChord chord, const std::string& skipName)
{
    for (const auto& bind : KeyBind::all()) {
        if (bind.name.rawValue == skipName)
            continue;
        if (kit.chord(bind.name) == chord)
            return bind;
    }
    return std::nullopt;
}

// For example, Shift plus a letter is true: Shift alone does not count as a modifier here. Any of
// Ctrl, Alt or Super makes it false, and so does a key platform::typesNothing reports.
bool takesTypingKeys(KeyChord chord)
{
    using namespace platform::carbon;
    if (chord.modifiers & (controlKey | optionKey | cmdKey))
        return false;
    return !platform::typesNothing(chord.keyCode);
}

// Only Ctrl, optionally with Shift, qualifies; adding Alt or Super gives false.
bool shadowsProgramCommands(KeyChord chord)
{
    using namespace platform::carbon;
    if (!(chord.modifiers & controlKey) || (chord.modifiers & (optionKey | cmdKey)))
        return false;
    // Ctrl+Space and Ctrl+Escape are no editing command of a program; the function and media keys neither.
    return chord.keyCode != key::space && chord.keyCode != key::escape && !platform::typesNothing(chord.keyCode);
}

// Re-assigning the bind's current chord answers assigned at once, with no checks and no
// notification. The clash test comes before the typing checks, so the refusal names the other
// bind. An unknown name gets a HotKeyName without a default and is checked as an always-on bind.
ChordAssignment assignChord(HotKeyKit& kit, KeyChord chord, const std::string& name, bool takeIsUp)
{
    const KeyBind* bind = bindNamed(name);
    const platform::HotKeyName hotKeyName = bind ? bind->name : platform::HotKeyName{name, std::nullopt};
    if (kit.chord(hotKeyName) == chord)
        return ChordAssignment::assigned();
    if (auto other = clashingBind(kit, chord, name))
        return ChordAssignment::takenBy(other->title);
    // The in-take binds hold their keys only while a take is up; the others would hold them for good.
    if (!bind || bind->scope == KeyBindScope::always) {
        if (takesTypingKeys(chord))
            return ChordAssignment::needsModifier();
        if (shadowsProgramCommands(chord))
            return ChordAssignment::commandChord();
    }
    // The system probe runs last, after the checks that need only the stored chords.
    if (!isChordAvailable(kit, chord.keyCode, chord.modifiers))
        return ChordAssignment::unavailable();
    kit.setChord(hotKeyName, chord);
    // Re-applied so the in-take binds end up on exactly when takeIsUp, whatever the change of
    // chord did to them.
    setInTakeBindsEnabled(kit, takeIsUp);
    platform::NotificationCenter::defaultCenter().post(kKeyBindsDidChange);
    return ChordAssignment::assigned();
}

std::optional<std::string> refusalText(HotKeyKit& kit, KeyChord chord, const ChordAssignment& assignment)
{
    return refusalText(chordText(kit, chord), assignment);
}

std::optional<std::string> refusalText(const std::string& chordText, const ChordAssignment& assignment)
{
    switch (assignment.kind) {
    case ChordAssignment::Kind::assigned: return std::nullopt;
    case ChordAssignment::Kind::unavailable:
        return chordText + " is unavailable \u2014 the desktop or another app already holds it.";
    case ChordAssignment::Kind::takenBy: return chordText + " already belongs to " + assignment.title + ".";
    case ChordAssignment::Kind::needsModifier:
        return chordText + " would stop working in every other app \u2014 add Ctrl+Alt or Super.";
    case ChordAssignment::Kind::commandChord:
        return chordText + " is what other apps use for their own commands \u2014 add Alt or Super.";
    }
    // Reached only for a kind value outside the listed cases.
    return std::nullopt;
}

void resetKeyBinds(HotKeyKit& kit, bool takeIsUp)
{
    kit.reset(names(KeyBind::all()));
    setInTakeBindsEnabled(kit, takeIsUp);
    platform::NotificationCenter::defaultCenter().post(kKeyBindsDidChange);
}

} // namespace parlane
