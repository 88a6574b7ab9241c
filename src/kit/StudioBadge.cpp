/*
 * Builds an outlined text badge whose look, muted or accent, comes from lookFor and is swapped by
 * setMuted.
 */
#include "kit/StudioBadge.h"

namespace parlane {

StudioBadge::StudioBadge(const QString& text, bool muted, QWidget* parent)
    : OutlinedText(text, lookFor(muted), parent), muted_(muted)
{
}

void StudioBadge::setMuted(bool muted)
{
    if (muted == muted_)
        return;
    muted_ = muted;
    setLook(lookFor(muted));
}

// The font and spacing numbers are shared; muted chooses only the text, fill and outline tokens.
OutlinedText::Look StudioBadge::lookFor(bool muted)
{
    return {StudioFont::tracked(StudioFont::mono9_5.font(), 0.7),
            5,
            2,
            4,
            muted ? StudioPalette::ink3 : StudioPalette::accentText,
            muted ? StudioPalette::surface11 : StudioPalette::accentFill,
            muted ? StudioPalette::line2 : StudioPalette::accentMuted};
}

} // namespace parlane
