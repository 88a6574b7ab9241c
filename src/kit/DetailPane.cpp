/*
 * Builds the detail pane: a painted toolbar row over a scroll area whose body stacks content above
 * a trailing stretch. Toolbar overflow works through three lists. givingWay_ holds the buttons
 * that may leave, in giving-way order; wanted_ holds those the screen wants shown; away_ holds
 * those now in the More menu, in bar order. fitToolbar recomputes away_ from the toolbar's width
 * when the overflow set changes, when setToolbarItemShown changes a button, and when the toolbar
 * resizes or asks for layout. The menu is rebuilt from away_ each time it opens.
 */
#include "kit/DetailPane.h"

#include "kit/KitAnimation.h"
#include "kit/InputStyle.h"
#include "kit/KitScrollArea.h"
#include "kit/StudioMenuButton.h"
#include "kit/StudioPalette.h"

#include <QAbstractButton>
#include <QEvent>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QVBoxLayout>

namespace parlane {
namespace {

class ToolbarBar : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), StudioPalette::surface5.on(this));
        // Hairline on the bottom row; the layout's bottom margin of 1 keeps items off it.
        painter.fillRect(QRect(0, height() - 1, width(), 1), StudioPalette::line1.on(this));
    }
};

} // namespace

DetailPane::DetailPane(QWidget* parent) : QWidget(parent), toolbar_(new ToolbarBar)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    toolbar_->setFixedHeight(kToolbarHeight);
    toolbarLayout_ = new QHBoxLayout(toolbar_);
    toolbarLayout_->setContentsMargins(14, 0, 14, 1);
    toolbarLayout_->setSpacing(10);
    column->addWidget(toolbar_);

    auto* body = new QWidget;
    content_ = new QVBoxLayout(body);
    content_->setContentsMargins(26, 22, 26, 34);
    content_->setSpacing(0);
    // The stretch stays last, so addContent inserts before it and content packs at the top.
    content_->addStretch();
    scroll_ = new KitScrollArea(body);
    column->addWidget(scroll_, 1);
}

void DetailPane::addToolbarItem(QWidget* item)
{
    toolbarLayout_->addWidget(item, 0, Qt::AlignVCenter);
}

void DetailPane::addToolbarStretch()
{
    toolbarLayout_->addStretch(1);
}

void DetailPane::setToolbarOverflow(const QList<QAbstractButton*>& givingWay)
{
    givingWay_.clear();
    wanted_.clear();
    for (QAbstractButton* button : givingWay) {
        if (!button)
            continue;
        givingWay_ << button;
        // A button already hidden here is not wanted, so it stays out of both bar and menu until
        // setToolbarItemShown shows it.
        if (!button->isHidden())
            wanted_ << button;
    }
    if (!more_) {
        auto* more = new StudioMenuButton(QStringLiteral("More"));
        more->setObjectName(QStringLiteral("toolbarMore"));
        styleMenu(more->items());
        // Built when opened: the buttons' titles and whether they can run change while the pane is up.
        connect(more->items(), &QMenu::aboutToShow, this, [this, menu = more->items()] {
            menu->clear();
            for (QAbstractButton* button : away_) {
                QAction* action = menu->addAction(button->text());
                action->setEnabled(button->isEnabled());
                action->setToolTip(button->toolTip());
                // A guarded pointer: a button deleted after the menu was built is skipped instead
                // of clicked.
                connect(action, &QAction::triggered, button, [button = QPointer(button)] {
                    if (button)
                        button->click();
                });
            }
        });
        // Hidden until something overflows; added after every item, so it sits at the bar's end.
        more->hide();
        toolbarLayout_->addWidget(more, 0, Qt::AlignVCenter);
        more_ = more;
        // The filter refits the bar on the toolbar's resizes and layout requests.
        toolbar_->installEventFilter(this);
    }
    fitToolbar();
}

void DetailPane::setToolbarItemShown(QWidget* item, bool shown)
{
    auto* button = qobject_cast<QAbstractButton*>(item);
    // Other items are shown or hidden directly; giving-way buttons only change wanted_, and
    // fitToolbar decides whether they show.
    if (!button || !givingWay_.contains(button)) {
        item->setVisible(shown);
        return;
    }
    if (shown == wanted_.contains(button))
        return;
    if (shown)
        wanted_ << button;
    else
        wanted_.removeAll(button);
    fitToolbar();
}

QList<QAbstractButton*> DetailPane::overflowed() const
{
    return away_;
}

QAbstractButton* DetailPane::moreButton() const
{
    return more_;
}

bool DetailPane::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == toolbar_ && (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest))
        fitToolbar();
    return QWidget::eventFilter(watched, event);
}

int DetailPane::toolbarWidthWithout(const QList<QAbstractButton*>& away) const
{
    const QMargins margins = toolbarLayout_->contentsMargins();
    int width = margins.left() + margins.right();
    int items = 0;
    for (int i = 0; i < toolbarLayout_->count(); ++i) {
        QLayoutItem* item = toolbarLayout_->itemAt(i);
        QWidget* widget = item->widget();
        if (!widget) {
            width += item->minimumSize().width();
            continue;
        }
        auto* button = qobject_cast<QAbstractButton*>(widget);
        // Measures the bar as if `away` were in the menu. More counts when anything is away;
        // giving-way buttons count when wanted and not away; other widgets count by their own
        // visibility.
        const bool shown = widget == more_ ? !away.isEmpty()
            : button && givingWay_.contains(button) ? wanted_.contains(button) && !away.contains(button)
                                                     : !widget->isHidden();
        if (!shown)
            continue;
        // Shrinkable widgets count at their minimum hint and others at their size hint, never
        // below their minimum width.
        const bool shrinks = widget->sizePolicy().horizontalPolicy() & QSizePolicy::ShrinkFlag;
        width += std::max(shrinks ? widget->minimumSizeHint().width() : widget->sizeHint().width(),
                          widget->minimumWidth());
        ++items;
    }
    // Spacing is counted only between shown widgets; e.g. 3 widgets with spacing 10 add 20.
    return width + std::max(0, items - 1) * toolbarLayout_->spacing();
}

void DetailPane::fitToolbar()
{
    if (!more_)
        return;
    // Every button the screen shows goes back into the bar; then, while the bar is too narrow, they give way in
    // order.
    QList<QAbstractButton*> away;
    // The width is tested before each button is taken, so buttons leave one at a time in
    // givingWay_ order until the bar fits; an unwanted button is passed over.
    for (QAbstractButton* button : givingWay_) {
        if (toolbarWidthWithout(away) <= toolbar_->width())
            break;
        if (wanted_.contains(button))
            away << button;
    }
    QList<QAbstractButton*> ordered;
    // Reordered into bar order for overflowed() and the menu.
    for (int i = 0; i < toolbarLayout_->count(); ++i)
        if (auto* button = qobject_cast<QAbstractButton*>(toolbarLayout_->itemAt(i)->widget()))
            if (away.contains(button))
                ordered << button;
    away_ = ordered;
    // Only real changes: showing or hiding asks for another layout pass, which comes back here.
    for (QAbstractButton* button : givingWay_) {
        const bool shown = wanted_.contains(button) && !away_.contains(button);
        if (button->isHidden() == shown)
            button->setVisible(shown);
    }
    // More shows exactly when something is away.
    if (more_->isHidden() == !away_.isEmpty())
        more_->setVisible(!away_.isEmpty());
}

void DetailPane::addContent(QWidget* content)
{
    // Expanding content gets no alignment and so takes the full width; other content aligns left
    // at its own width.
    const bool fills = content->sizePolicy().horizontalPolicy() & QSizePolicy::ExpandFlag;
    // count() − 1 is the index of the trailing stretch.
    content_->insertWidget(content_->count() - 1, content, 0, fills ? Qt::Alignment() : Qt::AlignLeft);
}

void DetailPane::scrollToTop(QWidget* content, int milliseconds, QEasingCurve::Type curve)
{
    if (!scroll_->widget())
        return;
    // The position is taken inside the body, so it does not depend on the current scroll.
    const int top = content->mapTo(scroll_->widget(), QPoint(0, 0)).y();
    KitAnimation::scrollTo(scroll_->verticalScrollBar(), top, milliseconds, curve);
}

} // namespace parlane
