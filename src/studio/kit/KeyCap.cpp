/*
 * OutlinedText with a fixed look: mono11 ink2 text on surface11, line3 outline, padding 7×3,
 * radius 5.
 */
#include "studio/kit/KeyCap.h"

namespace parlane {

KeyCap::KeyCap(const QString& text, QWidget* parent)
    : OutlinedText(text,
                   {StudioFont::mono11.font(), 7, 3, 5, StudioPalette::ink2, StudioPalette::surface11,
                    StudioPalette::line3},
                   parent)
{
}

} // namespace parlane
