/*
 * Builds a key cap's look from one flag, and setHeldElsewhere swaps in the look for the other
 * value of it.
 */
#include "kit/KeyCap.h"

namespace parlane {

KeyCap::KeyCap(const QString& text, QWidget* parent) : OutlinedText(text, lookFor(false), parent)
{
}

OutlinedText::Look KeyCap::lookFor(bool heldElsewhere)
{
    QFont font = StudioFont::mono11.font();
    font.setStrikeOut(heldElsewhere);
    return {font,
            7,
            3,
            5,
            heldElsewhere ? StudioPalette::warning : StudioPalette::ink2,
            StudioPalette::surface11,
            heldElsewhere ? StudioPalette::warning : StudioPalette::line3};
}

void KeyCap::setHeldElsewhere(bool held)
{
    // Same value: returns before setLook, so the look is not built and set again.
    if (heldElsewhere_ == held)
        return;
    heldElsewhere_ = held;
    setLook(lookFor(held));
}

} // namespace parlane
