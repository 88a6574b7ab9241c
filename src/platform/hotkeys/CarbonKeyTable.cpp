/*
 * Maps the kit's key codes to X keysyms and Qt keys through one constant table, searched in order,
 * and converts modifier masks between the kit's four bits, X state and Qt flags. Each lookup, by
 * code, keysym or Qt key, returns a pointer into the static table, or null when no entry matches,
 * so pointers stay valid for the program's life. capitalisedKeysymText gives the printed,
 * upper-cased character of a keysym for display.
 */
#include "platform/hotkeys/CarbonKeyTable.h"

#include "platform/hotkeys/KeyChord.h"

#include <QString>

#include <X11/X.h>
#include <X11/XF86keysym.h>
#include <X11/keysym.h>
#include <xkbcommon/xkbcommon.h>

#include <array>

namespace parlane::platform {

namespace {

// A character key: no name and never keypad, so its label comes from the character its keysym
// types.
constexpr CarbonKey C(std::uint32_t code, unsigned long keysym, Qt::Key qtKey)
{
    return {code, keysym, qtKey, false, nullptr};
}
// A named key, whose label is the fixed text given; `keypad` marks an entry Qt reports with its
// keypad modifier.
constexpr CarbonKey N(std::uint32_t code, unsigned long keysym, Qt::Key qtKey, const char* name, bool keypad = false)
{
    return {code, keysym, qtKey, keypad, name};
}

// find returns the first match, so codes must stay unique for carbonKey to be unambiguous, and
// keysyms must stay lower-case for carbonKeyForKeysym to match letters.
constexpr std::array kKeys{
    C(0, XK_a, Qt::Key_A),
    C(11, XK_b, Qt::Key_B),
    C(8, XK_c, Qt::Key_C),
    C(2, XK_d, Qt::Key_D),
    C(14, XK_e, Qt::Key_E),
    C(3, XK_f, Qt::Key_F),
    C(5, XK_g, Qt::Key_G),
    C(4, XK_h, Qt::Key_H),
    C(34, XK_i, Qt::Key_I),
    C(38, XK_j, Qt::Key_J),
    C(40, XK_k, Qt::Key_K),
    C(37, XK_l, Qt::Key_L),
    C(46, XK_m, Qt::Key_M),
    C(45, XK_n, Qt::Key_N),
    C(31, XK_o, Qt::Key_O),
    C(35, XK_p, Qt::Key_P),
    C(12, XK_q, Qt::Key_Q),
    C(15, XK_r, Qt::Key_R),
    C(1, XK_s, Qt::Key_S),
    C(17, XK_t, Qt::Key_T),
    C(32, XK_u, Qt::Key_U),
    C(9, XK_v, Qt::Key_V),
    C(13, XK_w, Qt::Key_W),
    C(7, XK_x, Qt::Key_X),
    C(16, XK_y, Qt::Key_Y),
    C(6, XK_z, Qt::Key_Z),
    C(29, XK_0, Qt::Key_0),
    C(18, XK_1, Qt::Key_1),
    C(19, XK_2, Qt::Key_2),
    C(20, XK_3, Qt::Key_3),
    C(21, XK_4, Qt::Key_4),
    C(23, XK_5, Qt::Key_5),
    C(22, XK_6, Qt::Key_6),
    C(26, XK_7, Qt::Key_7),
    C(28, XK_8, Qt::Key_8),
    C(25, XK_9, Qt::Key_9),
    C(24, XK_equal, Qt::Key_Equal),
    C(27, XK_minus, Qt::Key_Minus),
    C(30, XK_bracketright, Qt::Key_BracketRight),
    C(33, XK_bracketleft, Qt::Key_BracketLeft),
    C(39, XK_apostrophe, Qt::Key_Apostrophe),
    C(41, XK_semicolon, Qt::Key_Semicolon),
    C(42, XK_backslash, Qt::Key_Backslash),
    C(43, XK_comma, Qt::Key_Comma),
    C(44, XK_slash, Qt::Key_Slash),
    C(47, XK_period, Qt::Key_Period),
    C(50, XK_grave, Qt::Key_QuoteLeft),
    N(36, XK_Return, Qt::Key_Return, "Return"),
    N(48, XK_Tab, Qt::Key_Tab, "Tab"),
    N(49, XK_space, Qt::Key_Space, "Space"),
    N(51, XK_BackSpace, Qt::Key_Backspace, "Delete"),
    N(53, XK_Escape, Qt::Key_Escape, "Escape"),
    N(76, XK_KP_Enter, Qt::Key_Enter, "Enter", true),
    N(115, XK_Home, Qt::Key_Home, "Home"),
    N(116, XK_Page_Up, Qt::Key_PageUp, "Page Up"),
    N(117, XK_Delete, Qt::Key_Delete, "Forward Delete"),
    N(119, XK_End, Qt::Key_End, "End"),
    N(121, XK_Page_Down, Qt::Key_PageDown, "Page Down"),
    N(123, XK_Left, Qt::Key_Left, "Left Arrow"),
    N(124, XK_Right, Qt::Key_Right, "Right Arrow"),
    N(125, XK_Down, Qt::Key_Down, "Down Arrow"),
    N(126, XK_Up, Qt::Key_Up, "Up Arrow"),
    N(122, XK_F1, Qt::Key_F1, "F1"),
    N(120, XK_F2, Qt::Key_F2, "F2"),
    N(99, XK_F3, Qt::Key_F3, "F3"),
    N(118, XK_F4, Qt::Key_F4, "F4"),
    N(96, XK_F5, Qt::Key_F5, "F5"),
    N(97, XK_F6, Qt::Key_F6, "F6"),
    N(98, XK_F7, Qt::Key_F7, "F7"),
    N(100, XK_F8, Qt::Key_F8, "F8"),
    N(101, XK_F9, Qt::Key_F9, "F9"),
    N(109, XK_F10, Qt::Key_F10, "F10"),
    N(103, XK_F11, Qt::Key_F11, "F11"),
    N(111, XK_F12, Qt::Key_F12, "F12"),
    N(105, XK_F13, Qt::Key_F13, "F13"),
    N(107, XK_F14, Qt::Key_F14, "F14"),
    N(113, XK_F15, Qt::Key_F15, "F15"),
    N(106, XK_F16, Qt::Key_F16, "F16"),
    N(64, XK_F17, Qt::Key_F17, "F17"),
    N(79, XK_F18, Qt::Key_F18, "F18"),
    N(80, XK_F19, Qt::Key_F19, "F19"),
    N(90, XK_F20, Qt::Key_F20, "F20"),
    // Keys Carbon has no code for, numbered on from 0x100.
    N(0x100, XK_F21, Qt::Key_F21, "F21"),
    N(0x101, XK_F22, Qt::Key_F22, "F22"),
    N(0x102, XK_F23, Qt::Key_F23, "F23"),
    N(0x103, XK_F24, Qt::Key_F24, "F24"),
    N(0x110, XF86XK_AudioPlay, Qt::Key_MediaPlay, "Play"),
    N(0x111, XF86XK_AudioPause, Qt::Key_MediaPause, "Pause"),
    N(0x112, XF86XK_AudioStop, Qt::Key_MediaStop, "Stop"),
    N(0x113, XF86XK_AudioPrev, Qt::Key_MediaPrevious, "Previous Track"),
    N(0x114, XF86XK_AudioNext, Qt::Key_MediaNext, "Next Track"),
    N(0x115, XF86XK_AudioLowerVolume, Qt::Key_VolumeDown, "Volume Down"),
    N(0x116, XF86XK_AudioRaiseVolume, Qt::Key_VolumeUp, "Volume Up"),
    N(0x117, XF86XK_AudioMute, Qt::Key_VolumeMute, "Mute"),
    N(0x118, XF86XK_AudioMicMute, Qt::Key_MicMute, "Microphone Mute"),
};

// Linear search over the table; returns the address of the first entry the predicate accepts, or
// null when none does.
template <typename Match>
const CarbonKey* find(Match match)
{
    for (const auto& key : kKeys)
        if (match(key))
            return &key;
    return nullptr;
}

} // namespace

const CarbonKey* carbonKey(std::uint32_t code)
{
    // A code outside the table yields null, which callers treat as no key of the kit.
    return find([code](const CarbonKey& key) { return key.code == code; });
}

const CarbonKey* carbonKeyForKeysym(unsigned long keysym)
{
    // Letters arrive as either case of keysym.
    const unsigned long lower = xkb_keysym_to_lower(static_cast<xkb_keysym_t>(keysym));
    // For XK_A the lower keysym is XK_a, which matches the letter's entry; keysyms with no case
    // come back unchanged.
    return find([lower](const CarbonKey& key) { return key.keysym == lower; });
}

// Qt::Key_Enter without the keypad flag matches no entry and gives null. A keypad digit with the
// flag still finds the ordinary digit entry, since only the keypad Enter entry checks the flag.
const CarbonKey* carbonKeyForQtKey(int qtKey, bool keypad)
{
    // Keypad Enter is told from Return by the keypad flag; every other key ignores it.
    return find(
        [&](const CarbonKey& key) { return key.qtKey == qtKey && (key.code != carbon::key::keypadEnter || keypad); });
}

// A code not in the table answers false. The test is by keysym range, so F1 to F35 and the whole
// XF86 block count, while arrows, Home, End, Escape and Return, whose keysyms lie outside both
// ranges, do not.
bool typesNothing(std::uint32_t code)
{
    const CarbonKey* key = carbonKey(code);
    if (!key)
        return false;
    // The XF86 keysyms are those of the media and launch keys.
    constexpr unsigned long xf86First = 0x1008FF00, xf86Last = 0x1008FFFF;
    return (key->keysym >= XK_F1 && key->keysym <= XK_F35) || (key->keysym >= xf86First && key->keysym <= xf86Last);
}

// Each of the four bits sets one X mask, and any other bit is dropped. Control plus Shift gives
// ControlMask | ShiftMask, and carbonModifiersFromX turns that back into the same two bits: on
// those four bits the conversions are inverses.
unsigned int xModifiersFromCarbon(std::uint32_t carbonMask)
{
    unsigned int state = 0;
    if (carbonMask & carbon::controlKey)
        state |= ControlMask;
    if (carbonMask & carbon::optionKey)
        state |= Mod1Mask;
    if (carbonMask & carbon::shiftKey)
        state |= ShiftMask;
    if (carbonMask & carbon::cmdKey)
        state |= Mod4Mask;
    return state;
}

// LockMask, and any modifier besides Control, Mod1, Shift and Mod4 (a NumLock bit among them), is
// dropped here.
std::uint32_t carbonModifiersFromX(unsigned int xState)
{
    std::uint32_t mask = 0;
    if (xState & ControlMask)
        mask |= carbon::controlKey;
    if (xState & Mod1Mask)
        mask |= carbon::optionKey;
    if (xState & ShiftMask)
        mask |= carbon::shiftKey;
    if (xState & Mod4Mask)
        mask |= carbon::cmdKey;
    return mask;
}

// Option becomes Alt and Command becomes Meta, matching Mod1 and Mod4 on the X side.
Qt::KeyboardModifiers qtModifiersFromCarbon(std::uint32_t carbonMask)
{
    Qt::KeyboardModifiers modifiers;
    if (carbonMask & carbon::controlKey)
        modifiers |= Qt::ControlModifier;
    if (carbonMask & carbon::optionKey)
        modifiers |= Qt::AltModifier;
    if (carbonMask & carbon::shiftKey)
        modifiers |= Qt::ShiftModifier;
    if (carbonMask & carbon::cmdKey)
        modifiers |= Qt::MetaModifier;
    return modifiers;
}

// Qt's keypad flag and any other flag have no bit here and are lost; carbonKeyForQtKey takes the
// keypad flag separately.
std::uint32_t carbonModifiersFromQt(Qt::KeyboardModifiers modifiers)
{
    std::uint32_t mask = 0;
    if (modifiers & Qt::ControlModifier)
        mask |= carbon::controlKey;
    if (modifiers & Qt::AltModifier)
        mask |= carbon::optionKey;
    if (modifiers & Qt::ShiftModifier)
        mask |= carbon::shiftKey;
    if (modifiers & Qt::MetaModifier)
        mask |= carbon::cmdKey;
    return mask;
}

std::string capitalisedKeysymText(unsigned long keysym)
{
    // The count returned includes the NUL, so 1 means an empty string. A buffer too small gives
    // -1, which also ends here.
    char buffer[16] = {};
    const int written = xkb_keysym_to_utf8(static_cast<xkb_keysym_t>(keysym), buffer, sizeof buffer);
    if (written <= 1) // 0: no character; 1: only the terminating NUL
        return {};
    // XK_a gives "a", upper-cased to "A". A keysym whose character is a control character fails
    // isPrint and gives "".
    const QString text = QString::fromUtf8(buffer).toUpper();
    if (text.isEmpty() || !text.at(0).isPrint())
        return {};
    return text.toStdString();
}

} // namespace parlane::platform
