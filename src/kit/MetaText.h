#pragma once
// A small caption: text with a font, colour and letter spacing.

#include "kit/KitText.h"

namespace parlane {

class MetaText : public KitText {
    Q_OBJECT
public:
    explicit MetaText(const QString& text, FontToken font = StudioFont::mono10_5,
                      ColorToken color = StudioPalette::ink4, double tracking = 0.6, QWidget* parent = nullptr);
};

} // namespace parlane
