/*
 * Passes text, font and colour to KitText, then applies the letter spacing.
 */
#include "kit/MetaText.h"

namespace parlane {

MetaText::MetaText(const QString& text, FontToken font, ColorToken color, double tracking, QWidget* parent)
    : KitText(text, font, color, parent)
{
    setTracking(tracking);
}

} // namespace parlane
