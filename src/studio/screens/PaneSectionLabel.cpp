/*
 * Builds the pane heading as a MetaText label in upper case and mono 10, inside a vertical layout
 * with 18 above and 8 below, stretched across the width with a fixed height.
 */
#include "studio/screens/PaneSectionLabel.h"

#include <QVBoxLayout>

namespace parlane {

PaneSectionLabel::PaneSectionLabel(const QString& text, QWidget* parent)
    : QWidget(parent), label_(new MetaText(text.toUpper(), StudioFont::mono10, StudioPalette::ink7, 0.9))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 18, 0, 8);
    layout->addWidget(label_);
    label_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

} // namespace parlane
