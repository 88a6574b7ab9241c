#pragma once
// The keys the hot-key kit knows, by Carbon virtual key code, with their X keysym (US layout) and Qt key:
// letters, digits, the ANSI punctuation keys, space, return, escape, tab, delete, forward delete, arrows,
// home, end, page up and down, F1 to F24, keypad Enter and the media keys (play, pause, stop, previous, next,
// volume down and up, mute, microphone mute); those Carbon has no code for are numbered on from 0x100. A code
// outside this table is no key of the kit.

#include <Qt>

#include <cstdint>
#include <optional>
#include <string>

namespace parlane::platform {

struct CarbonKey {
    std::uint32_t code;   // Carbon virtual key code
    unsigned long keysym; // X keysym
    Qt::Key qtKey;
    bool keypad;      // Qt reports it with the keypad modifier
    const char* name; // text of a key that types no character; nullptr for character keys
};

const CarbonKey* carbonKey(std::uint32_t code);
const CarbonKey* carbonKeyForKeysym(unsigned long keysym);
// `keypad`: the key event carried Qt's keypad modifier.
const CarbonKey* carbonKeyForQtKey(int qtKey, bool keypad);
// True for a key that neither types nor moves anything in other programs: the function and media keys.
bool typesNothing(std::uint32_t code);

// Carbon modifier mask ↔ X modifier state (Control, Option → Mod1, Shift, Command → Mod4) and Qt modifiers
// (Control, Option → Alt, Shift, Command → Meta). Other bits are dropped.
unsigned int xModifiersFromCarbon(std::uint32_t carbonMask);
std::uint32_t carbonModifiersFromX(unsigned int xState);
Qt::KeyboardModifiers qtModifiersFromCarbon(std::uint32_t carbonMask);
std::uint32_t carbonModifiersFromQt(Qt::KeyboardModifiers modifiers);

// The character a keysym types, capitalised ("" when it types none).
std::string capitalisedKeysymText(unsigned long keysym);

} // namespace parlane::platform
