#include "kit/PaneHost.h"

#include "kit/FocusHeir.h"
#include "kit/ListRows.h"
#include "kit/StudioButton.h"
#include "kit/TabOrder.h"

#include <QApplication>
#include <QVBoxLayout>

#include <tuple>
#include <utility>

namespace parlane {
namespace {

// A control the focus may go to: one that Tab reaches, shown, enabled, neither destructive nor leading off the
// screen.
bool takesKeptFocus(const QWidget* widget)
{
    if (!isTabStop(widget))
        return false;
    const auto* button = qobject_cast<const StudioButton*>(widget);
    return !(button && (button->destroys() || button->leavesScreen()));
}

// A greyed kit button that could keep the focus as it would had it greyed with the focus on it.
StudioButton* greyedButton(QWidget* widget)
{
    auto* button = qobject_cast<StudioButton*>(widget);
    if (!button || button->isEnabled() || !button->disabledState() || !button->isVisible() ||
        !(button->focusPolicy() & Qt::TabFocus) || button->destroys() || button->leavesScreen())
        return nullptr;
    return button;
}

// Farther than any control of the pane: the record's row in the list.
constexpr int kRecordRowRank = 5;

} // namespace

PaneHost::PaneHost(QWidget* parent) : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    focusChanged_ = connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { follow(now); });
}

PaneHost::~PaneHost()
{
    // The content is deleted after the members are gone; the focus changes that brings must not reach them.
    disconnect(focusChanged_);
    qApp->removeEventFilter(this);
}

QWidget* PaneHost::show(const QString& identity, const std::function<QWidget*()>& make)
{
    if (content_ && identity_ == identity) {
        // This render may put a control where the focus left one.
        if (leftPlace_)
            settleSoon();
        return content_;
    }
    clear();
    content_ = make();
    identity_ = identity;
    ++builds_;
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
    recordRows_ = std::move(rows);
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
            settleSoon();
        return;
    }
    // The list's new selection, not a control of the pane in the old one's place.
    dropStandIn();
    forgetPlace();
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
    // chain, which leaves the pane. The window's focus, not the application's: a question may be in front.
    QWidget* focus = window()->focusWidget();
    if (focus && focus != this && isAncestorOf(focus) && isVisible() && (!focus->isVisible() || !focus->isEnabled())) {
        keepFocus(focus);
        return true;
    }
    return QWidget::focusNextPrevChild(next);
}

bool PaneHost::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::EnabledChange || event->type() == QEvent::Show) {
        // A control of the content switched on or shown while the focus waits for one in its place.
        const auto* widget = qobject_cast<const QWidget*>(watched);
        if (leftPlace_ && widget && widget->isEnabled() && content_ && content_->isAncestorOf(widget))
            settleSoon();
    } else if (event->type() == QEvent::Hide && watched == held_ && !event->spontaneous() &&
               held_ == window()->focusWidget() && isVisible()) {
        // Qt moves nothing when the window is not the active one; in the active one this comes first.
        keepFocus(held_);
    } else if ((event->type() == QEvent::KeyPress || event->type() == QEvent::MouseButtonPress) &&
               watched == standIn_) {
        // Used where it went: it stays there.
        dropStandIn();
        forgetPlace();
    }
    return QWidget::eventFilter(watched, event);
}

void PaneHost::follow(QWidget* now)
{
    // Focus going to another window leaves this window's focus where it was.
    if (!now || now->window() != window())
        return;
    if (standIn_ && now != standIn_) {
        dropStandIn();
        forgetPlace();
    }
    watch(now != this && isAncestorOf(now) ? now : nullptr);
}

void PaneHost::watch(QWidget* control)
{
    if (held_ == control)
        return;
    QWidget* was = held_;
    held_ = control;
    if (control)
        control->installEventFilter(this);
    if (was && was != standIn_)
        was->removeEventFilter(this);
}

void PaneHost::forgetPlace()
{
    leftPlace_.reset();
    leaver_ = nullptr;
    qApp->removeEventFilter(this);
}

void PaneHost::dropStandIn()
{
    QWidget* was = std::exchange(standIn_, nullptr);
    if (was && was != held_)
        was->removeEventFilter(this);
}

void PaneHost::keepFocus(QWidget* leaving)
{
    // The focus waits here, marking nothing, until the pane has its new controls in place.
    const QRect place = FocusHeir::placeIn(this, leaving);
    setFocus(Qt::OtherFocusReason);
    watch(nullptr);
    dropStandIn();
    leftPlace_ = place;
    leaver_ = leaving;
    // The pane may bring a control back by its own render, which the screen's does not follow.
    qApp->installEventFilter(this);
    settleSoon();
}

void PaneHost::settleSoon()
{
    // A render during the wait may add controls that show only after it: one more settling follows then.
    if (settling_) {
        settleAgain_ = true;
        return;
    }
    settling_ = true;
    // A control added now shows on a later turn of the loop, the one after which the focus moves on.
    QMetaObject::invokeMethod(
        this, [this] { QMetaObject::invokeMethod(this, &PaneHost::settleFocus, Qt::QueuedConnection); },
        Qt::QueuedConnection);
}

void PaneHost::settleFocus()
{
    settling_ = false;
    // With one more settling to come, the focus leaves the pane for the list only then.
    QPointer<ListRows> emptied;
    const bool last = !std::exchange(settleAgain_, false);
    if (!last)
        settleSoon();
    else
        emptied = std::exchange(emptiedList_, nullptr);
    QWidget* focus = window()->focusWidget();
    const bool waiting = focus == this;
    // A list the removal left empty: no control of the pane (an "Add" of its empty state) but the column's, where
    // the search that found the record goes on.
    if (ListRows* gone = emptied ? emptied : emptiedList_; waiting && gone && gone->rowCount() == 0) {
        emptiedList_ = nullptr;
        leftPlace_.reset();
        focusList(gone);
        return;
    }
    if (!leftPlace_ || !content_ || !isVisible()) {
        if (waiting && emptied)
            focusList(emptied);
        return;
    }
    // Something else took the focus meanwhile (a click, a key, the screen).
    if (!waiting && (!standIn_ || focus != standIn_)) {
        forgetPlace();
        return;
    }
    // The new controls in their places.
    QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    // The control that had the focus, switched on again, wherever it stands now: what the user left it on.
    const bool leaverBack = leaver_ && content_->isAncestorOf(leaver_) && takesKeptFocus(leaver_);
    QWidget* nearest = leaverBack ? leaver_.data() : nullptr;
    FocusHeir::Nearness best{0, 0, 0};
    for (QWidget* w = content_->nextInFocusChain(); !leaverBack && w != content_; w = w->nextInFocusChain()) {
        if (!content_->isAncestorOf(w))
            continue;
        const auto near = FocusHeir::nearness(FocusHeir::placeIn(this, w), *leftPlace_);
        // A greyed button in the very place (a download's "Downloading…" where "Download" stood) holds it there.
        if (!takesKeptFocus(w) && !(std::get<0>(near) == 0 && greyedButton(w)))
            continue;
        if (!nearest || near < best) {
            nearest = w;
            best = near;
        }
    }
    if (!nearest && waiting && emptied) {
        forgetPlace();
        focusList(emptied);
        return;
    }
    // No control of the pane can keep it once all is in place: the record's row in the list does, never nowhere.
    if (!nearest && waiting && last && recordRows_)
        if (ListRows* rows = recordRows_(); rows && takesKeptFocus(rows)) {
            nearest = rows;
            best = {kRecordRowRank, 0, 0};
        }
    // Nothing in the pane takes it yet; a stand-in keeps it until a nearer control can, or the one that had it.
    const int rank = nearest ? std::get<0>(best) : 0;
    if (!nearest || (!waiting && (nearest == focus || (!leaverBack && rank >= standInRank_))))
        return;
    // A control that grew over the place of one only switched off (a run's result over its Run) stands in for it.
    const bool leaverAwaited = !leaverBack && leaver_ && content_->isAncestorOf(leaver_) &&
        leaver_->isVisibleTo(content_);
    // Moving the focus ends the stand-in's watch (follow), which would forget the place: the old one goes first.
    if (nearest != standIn_)
        dropStandIn();
    if (StudioButton* greyed = greyedButton(nearest))
        greyed->holdFocusGreyed();
    else
        nearest->setFocus(Qt::OtherFocusReason);
    // The active window says so through focusChanged; another one does not.
    watch(isAncestorOf(nearest) ? nearest : nullptr);
    dropStandIn();
    if (rank > 0 || leaverAwaited) {
        standIn_ = nearest;
        standInRank_ = rank;
        nearest->installEventFilter(this);
    } else {
        forgetPlace();
    }
}

void PaneHost::focusList(ListRows* list)
{
    // The control before the list (the search field holding the query that found nothing more), else the list:
    // never nowhere, where typed letters are lost and the next Tab starts from the window's first control.
    if (list->isVisible() && !list->focusControlBefore() && takesKeptFocus(list))
        list->setFocus(Qt::OtherFocusReason);
}

} // namespace parlane
