/*
 * Lays out one caption with a taller top margin than bottom; the text is upper-cased only here,
 * not when changed later through label().
 */
#include "kit/ListSectionLabel.h"

#include <QVBoxLayout>

namespace parlane {

ListSectionLabel::ListSectionLabel(const QString& text, QWidget* parent)
    : QWidget(parent), label_(new MetaText(text.toUpper(), StudioFont::mono10, StudioPalette::ink7, 0.9))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(14, 13, 14, 5);
    layout->addWidget(label_);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

} // namespace parlane
