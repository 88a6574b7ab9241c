#include "kit/StudioField.h"

#include "kit/CappedLayout.h"
#include "kit/FocusInView.h"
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
    // A fixed height would be the one at the content's hinted width and cut a wrapped text short at a narrower one.
    QSizePolicy policy(QSizePolicy::Expanding, content && content->hasHeightForWidth() ? QSizePolicy::Preferred
                                                                                       : QSizePolicy::Fixed);
    policy.setHeightForWidth(content && content->hasHeightForWidth());
    setSizePolicy(policy);
    // A control of the content scrolled into view keeps the caption that names it.
    FocusInView::labelWith(this, label_);
}

} // namespace parlane
