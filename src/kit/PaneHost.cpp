// A pane's content kept while its identity stays, its focus kept through the content's changes and a removal.
#include "kit/PaneHost.h"

#include "kit/FocusHeir.h"
#include "kit/ListRows.h"
#include "kit/TabOrder.h"

#include <QVBoxLayout>

#include <utility>

namespace parlane {

PaneHost::PaneHost(QWidget* parent) : QWidget(parent), wait_(this, [this] { return content_; })
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    wait_.setAway([this](bool last, bool waiting) { return away(last, waiting); });
}

PaneHost::~PaneHost() = default;

QWidget* PaneHost::show(const QString& identity, const std::function<QWidget*()>& make)
{
    if (content_ && identity_ == identity) {
        // This render may put a control where the focus left one.
        wait_.rendered();
        return content_;
    }
    clear();
    content_ = make();
    identity_ = identity;
    layout()->addWidget(content_);
    // Now, not a turn later as a layout shows what it is given: the screen may give a control of it the focus.
    content_->show();
    return content_;
}

void PaneHost::clear()
{
    if (content_)
        FocusHeir::handOver(nullptr, {content_});
    content_ = nullptr;
    identity_.reset();
}

void PaneHost::setRecordRows(std::function<ListRows*()> rows)
{
    if (!rows) {
        wait_.setLastStandIn({});
        return;
    }
    wait_.setLastStandIn([rows = std::move(rows)]() -> QWidget* { return rows(); });
}

void PaneHost::removeShown(ListRows* list, const std::function<void()>& remove)
{
    const bool held = holdsFocus();
    remove();
    if (!held || !list->isVisible())
        return;
    if (list->selectedRow() < 0) {
        // The pane keeps the focus if a control of it can take it; else it goes to the list's column.
        emptiedList_ = list;
        if (window()->focusWidget() == this)
            wait_.settleSoon();
        return;
    }
    // The list's new selection, not a control of the pane in the old one's place.
    wait_.end();
    list->setFocus(Qt::OtherFocusReason);
}

bool PaneHost::holdsFocus() const
{
    const QWidget* focus = window()->focusWidget();
    return focus && (focus == this || isAncestorOf(focus));
}

bool PaneHost::focusNextPrevChild(bool next)
{
    // Qt moves the focus on from a control switched off (or, in the active window, hidden) along the window's
    // chain, which leaves the pane.
    return wait_.keepFromLeaving() || QWidget::focusNextPrevChild(next);
}

HeirWait::Away PaneHost::away(bool last, bool waiting)
{
    // The list a removal left with nothing selected is the last settling's, whatever it finds.
    const QPointer<ListRows> emptied = last ? std::exchange(emptiedList_, nullptr) : nullptr;
    // A list the removal left empty: no control of the pane (an "Add" of its empty state) but the column's, where
    // the search that found the record goes on.
    if (ListRows* gone = emptied ? emptied : emptiedList_; waiting && gone && gone->rowCount() == 0) {
        emptiedList_ = nullptr;
        focusList(gone);
        return {true, {}};
    }
    // With one more settling to come, the focus leaves the pane for the list only then.
    if (!emptied)
        return {};
    return {false, [this, emptied] {
                if (emptied)
                    focusList(emptied);
            }};
}

void PaneHost::focusList(ListRows* list)
{
    // The control before the list (the search field holding the query that found nothing more), else the list:
    // never nowhere, where typed letters are lost and the next Tab starts from the window's first control.
    if (list->isVisible() && !list->focusControlBefore() && isTabStop(list))
        list->setFocus(Qt::OtherFocusReason);
}

} // namespace parlane
