/*
 * Builds a titled column: a fixed-height header holding the title, a stretch and at most one
 * accessory, then a hairline, then a KitScrollArea over a body whose vertical layout ends in a
 * stretch. Content is inserted before that stretch, so it stacks from the top in the order added.
 * Section labels among the content name the items after them, and the scroll helpers move the bar
 * just far enough to bring a rectangle into view, animated through KitAnimation.
 */
#include "kit/ListColumn.h"

#include "kit/AddButton.h"
#include "kit/Hairline.h"
#include "kit/KitAnimation.h"
#include "kit/KitScrollArea.h"
#include "kit/ListRows.h"
#include "kit/MetaText.h"
#include "kit/SectionLabel.h"

#include <QHBoxLayout>
#include <QScrollBar>
#include <QVBoxLayout>

namespace parlane {

ListColumn::ListColumn(const QString& title, QWidget* parent)
    : QWidget(parent), title_(new KitText(title, FontToken{13, QFont::DemiBold}, StudioPalette::ink2))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* header = new QWidget;
    header_ = new QHBoxLayout(header);
    header_->setContentsMargins(14, 13, 14, 13);
    header_->addWidget(title_);
    header_->addStretch();
    // The header keeps one height whatever accessory it has.
    header->setFixedHeight(13 + 22 + 13);
    column->addWidget(header);
    column->addWidget(new Hairline(Hairline::Axis::horizontal, StudioPalette::surface10));

    body_ = new QWidget;
    content_ = new QVBoxLayout(body_);
    content_->setContentsMargins(0, 0, 0, 0);
    content_->setSpacing(0);
    // The trailing stretch packs rows at the top; addContent relies on it staying last.
    content_->addStretch();
    scroll_ = new KitScrollArea(body_);
    // Stretch factor 1 gives the scroll area all the column's spare height.
    column->addWidget(scroll_, 1);
}

void ListColumn::setTitle(const QString& title)
{
    title_->setText(title);
}

void ListColumn::setAccessory(std::optional<QString> count, std::optional<QString> addLabel,
                              std::function<void()> onAdd)
{
    // The count a screen sets again at each render keeps its label: made anew, it would be told to a screen reader as
    // gone and come at every tick of a download.
    if (count && !(addLabel && onAdd) && count_ && !add_) {
        count_->setText(*count);
        return;
    }
    // Later, not now: the add button may be what is asking for the change.
    for (QWidget* old : std::initializer_list<QWidget*>{add_, count_}) {
        if (old) {
            old->hide();
            old->deleteLater();
        }
    }
    add_ = nullptr;
    count_ = nullptr;
    // An add button wins when both are given; a label without a callback falls back to the count,
    // and neither leaves the header bare.
    if (addLabel && onAdd) {
        add_ = new AddButton(*addLabel, std::move(onAdd));
        header_->addWidget(add_);
    } else if (count) {
        count_ = new MetaText(*count, StudioFont::mono11, StudioPalette::ink6, 0.6);
        header_->addWidget(count_);
    }
}

void ListColumn::addContent(QWidget* content)
{
    // count() - 1 is the stretch's index, so each piece goes just before it, after those added
    // earlier.
    content_->insertWidget(content_->count() - 1, content);
}

QString ListColumn::nameOf(const QWidget* content) const
{
    // The last section label seen while walking down names the content after it; content with no
    // label above it, or not in the layout, takes the column title.
    const SectionLabel* label = nullptr;
    for (int i = 0; i < content_->count(); ++i) {
        QWidget* item = content_->itemAt(i)->widget();
        if (item == content)
            return label ? label->text() : title_->text();
        if (auto* section = qobject_cast<const SectionLabel*>(item))
            label = section;
    }
    return title_->text();
}

void ListColumn::scrollToRow(ListRows* rows, int index, int milliseconds, QEasingCurve::Type curve)
{
    scrollToRect(rows, rows->rowRect(index), milliseconds, curve);
}

void ListColumn::scrollToWidget(QWidget* widget)
{
    scrollToRect(widget, widget->rect());
}

void ListColumn::scrollToRect(QWidget* from, const QRect& rect, int milliseconds, QEasingCurve::Type curve)
{
    // An empty rectangle has nothing to bring into view.
    if (rect.isEmpty())
        return;
    // Activating first makes the positions mapped below and the bar's range those of the current
    // content, not of a pending layout.
    body_->layout()->activate();
    const QPoint top = from->mapTo(body_, rect.topLeft());
    QScrollBar* bar = scroll_->verticalScrollBar();
    const int viewport = scroll_->viewport()->height();
    int target = bar->value();
    // Above the view, its top meets the view's top; below, its bottom meets the view's bottom:
    // value 100, view 400, rect at 550 tall 30 gives 550 + 30 - 400 = 180. A rect already in view
    // leaves the value as it is.
    if (top.y() < bar->value())
        target = top.y();
    else if (top.y() + rect.height() > bar->value() + viewport)
        target = top.y() + rect.height() - viewport;
    KitAnimation::scrollTo(bar, target, milliseconds, curve);
}

} // namespace parlane
