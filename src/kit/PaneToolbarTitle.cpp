/*
 * A title in the kit's semibold font, one line high, preferred in width and fixed in height.
 */
#include "kit/PaneToolbarTitle.h"

namespace parlane {

PaneToolbarTitle::PaneToolbarTitle(const QString& text, QWidget* parent)
    : KitText(text, StudioFont::semibold12_5, StudioPalette::ink2, parent)
{
    setLineLimit(1);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

} // namespace parlane
