#include "kit/PaneHost.h"

#include "kit/StudioButton.h"

#include <QApplication>
#include <QVBoxLayout>

#include <algorithm>
#include <tuple>

namespace parlane {

PaneHost::PaneHost(QWidget* parent) : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
}

QWidget* PaneHost::show(const QString& identity, const std::function<QWidget*()>& make)
{
    if (content_ && identity_ == identity)
        return content_;
    clear();
    content_ = make();
    identity_ = identity;
    ++builds_;
    layout()->addWidget(content_);
    return content_;
}

void PaneHost::clear()
{
    if (content_) {
        content_->hide();
        content_->deleteLater();
        content_->setParent(nullptr);
    }
    content_ = nullptr;
    identity_.reset();
}

bool PaneHost::focusNextPrevChild(bool next)
{
    // Qt moves the focus on from a control hidden or switched off along the window's chain, which leaves the pane.
    QWidget* focus = QApplication::focusWidget();
    if (focus && focus != this && isAncestorOf(focus) && isVisible() && (!focus->isVisible() || !focus->isEnabled())) {
        keepFocus(focus);
        return true;
    }
    return QWidget::focusNextPrevChild(next);
}

void PaneHost::keepFocus(QWidget* leaving)
{
    // The focus waits here, marking nothing, until the pane has its new controls in place: a control added now
    // shows on a later turn of the loop, the one after which the focus moves on.
    leftPlace_ = QRect(leaving->mapTo(this, QPoint(0, 0)), leaving->size());
    setFocus(Qt::OtherFocusReason);
    QMetaObject::invokeMethod(
        this, [this] { QMetaObject::invokeMethod(this, &PaneHost::settleFocus, Qt::QueuedConnection); },
        Qt::QueuedConnection);
}

namespace {

// A control the focus may go to: one that Tab reaches, in view, enabled, and not destructive.
bool takesKeptFocus(const QWidget* widget)
{
    if (!(widget->focusPolicy() & Qt::TabFocus) || !widget->isVisible() || !widget->isEnabled() ||
        widget->focusProxy())
        return false;
    const auto* button = qobject_cast<const StudioButton*>(widget);
    return !(button && button->destructive());
}

} // namespace

void PaneHost::settleFocus()
{
    const auto place = std::exchange(leftPlace_, std::nullopt);
    // Something else took the focus meanwhile (a click, a key), or the pane went.
    if (!place || !hasFocus() || !content_)
        return;
    // The new controls in their places.
    QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    const auto where = [this](const QWidget* w) { return QRect(w->mapTo(this, QPoint(0, 0)), w->size()); };
    std::vector<QWidget*> candidates;
    for (QWidget* w = content_->nextInFocusChain(); w != content_; w = w->nextInFocusChain())
        if (content_->isAncestorOf(w) && takesKeptFocus(w))
            candidates.push_back(w);
    if (candidates.empty())
        return;
    // In reading order from where the control stood: the one in its place, the ones after it in its row, then the
    // rows below; past the pane's end, round to its first.
    const auto order = [&](const QWidget* w) {
        const QRect r = where(w);
        const bool sameRow = r.top() <= place->bottom() && r.bottom() >= place->top();
        int rank = 3;
        if (r.contains(place->center()))
            rank = 0;
        else if (sameRow && r.center().x() > place->center().x())
            rank = 1;
        else if (!sameRow && r.top() >= place->center().y())
            rank = 2;
        return std::tuple(rank, rank == 3 ? r.top() : 0, rank == 2 ? r.top() : 0, r.left());
    };
    QWidget* chosen = *std::min_element(candidates.begin(), candidates.end(),
                                        [&](const QWidget* a, const QWidget* b) { return order(a) < order(b); });
    chosen->setFocus(Qt::OtherFocusReason);
}

} // namespace parlane
