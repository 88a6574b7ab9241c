/*
 * Shows the given text in upper case as a mono caption in a one-widget column, and keeps the text
 * as given for text().
 */
#include "kit/SectionLabel.h"

#include <QVBoxLayout>

namespace parlane {

SectionLabel::SectionLabel(const QString& text, Place place, QWidget* parent)
    : QWidget(parent), text_(text), label_(new MetaText(text.toUpper(), StudioFont::mono10, StudioPalette::ink7, 0.9))
{
    auto* layout = new QVBoxLayout(this);
    // In a pane the sides are flush, with 18 above and 8 below; in a list the sides are 14, with
    // 13 above and 5 below.
    if (place == Place::pane)
        layout->setContentsMargins(0, 18, 0, 8);
    else
        layout->setContentsMargins(14, 13, 14, 5);
    layout->addWidget(label_);
    if (place == Place::pane)
        label_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

} // namespace parlane
