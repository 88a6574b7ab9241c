/*
 * Builds an outlined box of radius 9 with 13 of padding that holds a selectable mono 12.5 text
 * area filled once with the given text.
 */
#include "studio/screens/PromptBox.h"

#include "kit/PlainTextArea.h"

namespace parlane {

PromptBox::PromptBox(const QString& text, QWidget* parent)
    : OutlinedBox(9, StudioPalette::surface2, StudioPalette::line2, {13, 13, 13, 13}, parent),
      view_(new PlainTextArea(PlainTextArea::Mode::selectable, StudioFont::mono12_5, StudioPalette::ink3, 5))
{
    view_->setText(text);
    addContent(view_);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Height-for-width lets the box's height follow the wrapped text at the width it is given.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

} // namespace parlane
