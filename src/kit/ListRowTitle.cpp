/*
 * Builds a row's title out of child widgets: a KitText in the selected or plain style, which wraps
 * only when more than one line is allowed, then one StudioBadge per entry named after its text. A
 * final stretch keeps them all to the left.
 */
#include "kit/ListRowTitle.h"

#include "kit/KitText.h"
#include "kit/StudioBadge.h"

#include <QHBoxLayout>

namespace parlane {

ListRowTitle::ListRowTitle(const QString& text, bool isSelected, const QStringList& badges, int lineLimit,
                           QWidget* parent)
    : QWidget(parent), text_(new KitText(text, isSelected ? StudioFont::semibold12_5 : StudioFont::medium12_5,
                                         isSelected ? StudioPalette::ink1 : StudioPalette::ink2))
{
    text_->setWrapping(lineLimit > 1);
    text_->setLineLimit(lineLimit);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    row->addWidget(text_, 0, Qt::AlignVCenter);
    for (const QString& badge : badges) {
        auto* b = new StudioBadge(badge, false);
        b->setObjectName(badge);
        badges_ << b;
        row->addWidget(b, 0, Qt::AlignVCenter);
    }
    row->addStretch();
}

} // namespace parlane
