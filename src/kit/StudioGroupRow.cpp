#include "kit/StudioGroupRow.h"

#include "kit/FocusInView.h"
#include "kit/KitAccessible.h"
#include "kit/KitText.h"

#include <QAbstractButton>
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
    if (trailing_) {
        row->addWidget(trailing_, 0, Qt::AlignVCenter);
        nameTrailing();
    }
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The trailing control scrolled into view brings its title and the whole detail under it.
    FocusInView::labelWith(this, this);
}

void StudioGroupRow::nameTrailing()
{
    // The trailing control is what the keys reach, and a switch shows no label of its own: it says the row. A
    // control that names itself (a button with its title) keeps its name and is described by the detail.
    const auto* button = qobject_cast<const QAbstractButton*>(trailing_);
    const bool namesItself = !trailing_->accessibleName().isEmpty() || (button && !button->text().isEmpty());
    if (!namesItself)
        KitAccessible::nameBy(trailing_, title_);
    if (detail_ && trailing_->accessibleDescription().isEmpty())
        KitAccessible::describeBy(trailing_, detail_);
}

} // namespace parlane
