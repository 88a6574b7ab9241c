#include "kit/StudioGroupRow.h"

#include "kit/FocusInView.h"
#include "kit/KitText.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace parlane {

StudioGroupRow::StudioGroupRow(const QString& title, const std::optional<QString>& detail, QWidget* trailing,
                               QWidget* parent)
    : QWidget(parent), title_(new KitText(title, StudioFont::medium12_5, StudioPalette::ink2)), trailing_(trailing)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(13, 11, 13, 11);
    row->setSpacing(18);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->setContentsMargins(0, 0, 0, 0);
    title_->setLineLimit(0);
    texts->addWidget(title_);
    if (detail) {
        detail_ = new KitText(*detail, StudioFont::system11_5, StudioPalette::ink5);
        detail_->setWrapping(true);
        texts->addWidget(detail_);
    }
    row->addLayout(texts, 1);
    if (trailing_)
        row->addWidget(trailing_, 0, Qt::AlignVCenter);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The trailing control scrolled into view brings its title and the whole detail under it.
    FocusInView::labelWith(this, this);
}

} // namespace parlane
