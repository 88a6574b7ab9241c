#include "kit/StudioField.h"

#include "kit/CappedLayout.h"
#include "kit/MetaText.h"

#include <QVBoxLayout>

namespace parlane {

StudioField::StudioField(const QString& label, QWidget* content, QWidget* parent)
    : QWidget(parent), box_(new QWidget), label_(new MetaText(label, StudioFont::mono10_5, StudioPalette::ink6, 0.6))
{
    auto* outer = new CappedLayout(this);
    outer->setWidget(box_);
    auto* column = new QVBoxLayout(box_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(7);
    column->addWidget(label_);
    if (content)
        column->addWidget(content);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

} // namespace parlane
