// Finding the focused control's heir, by name or by place, and handing the focus over before the old part goes.
#include "kit/FocusHeir.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QWidget>

namespace parlane::FocusHeir {
namespace {

// Whether Tab reaches `at` once `root` shows.
bool stop(const QWidget* at, const QWidget* root)
{
    // A Tab stop needs tab focus in its policy, visibility within root's tree, and an enabled
    // state.
    return (at->focusPolicy() & Qt::TabFocus) && at->isVisibleTo(root) && at->isEnabled();
}

} // namespace

QWidget* focusIn(const QWidget* root)
{
    // A null root gives null.
    QWidget* focus = root ? root->window()->focusWidget() : nullptr;
    return focus && root->isAncestorOf(focus) ? focus : nullptr;
}

QWidget* byName(const QWidget* gone, const QWidget* was, QWidget* now)
{
    // An unnamed control goes straight to its named parts.
    if (!gone->objectName().isEmpty())
        if (auto* same = now->findChild<QWidget*>(gone->objectName()); same && stop(same, now))
            return same;
    // Walks outward from the gone control's parent, so the nearest named part is tried first;
    // `was` itself is never matched.
    for (const QWidget* at = gone->parentWidget(); at && at != was; at = at->parentWidget()) {
        if (at->objectName().isEmpty())
            continue;
        auto* part = now->findChild<QWidget*>(at->objectName());
        if (!part)
            continue;
        // Follows the focus chain from the part while it stays inside it, taking the first button
        // that is a Tab stop.
        for (QWidget* in = part->nextInFocusChain(); in && in != part && part->isAncestorOf(in);
             in = in->nextInFocusChain()) {
            if (qobject_cast<QAbstractButton*>(in) && stop(in, now))
                return in;
        }
        if (stop(part, now))
            return part;
    }
    return nullptr;
}

QRect placeIn(const QWidget* root, const QWidget* widget)
{
    QPoint at;
    for (const QWidget* w = widget; w && w != root; w = w->parentWidget()) {
        // A scrolled body stands at the top of its area, whatever the scroll shows.
        const QWidget* viewport = w->parentWidget();
        const auto* area = viewport ? qobject_cast<const QAbstractScrollArea*>(viewport->parentWidget()) : nullptr;
        // The body's own position is skipped, since the scroll shifts it.
        if (!area || area->viewport() != viewport)
            at += w->pos();
    }
    return {at, widget->size()};
}

Nearness nearness(const QRect& r, const QRect& place)
{
    if (r.contains(place.center()))
        return {0, 0, 0};
    // When the rows overlap vertically, a control whose centre lies right of the place ranks 1 by
    // its left edge; otherwise it ranks 2, the nearest right edge first.
    if (r.top() <= place.bottom() && r.bottom() >= place.top())
        return r.center().x() > place.center().x() ? std::tuple(1, r.left(), 0) : std::tuple(2, -r.right(), 0);
    // Below: rank 3, the highest row first, then the leftmost.
    if (r.top() > place.bottom())
        return {3, r.top(), r.left()};
    return {4, -r.bottom(), -r.left()};
}

void handOver(QWidget* heir, const std::vector<QWidget*>& old)
{
    if (heir)
        heir->setFocus(Qt::OtherFocusReason);
    for (QWidget* part : old) {
        part->hide();
        part->setParent(nullptr);
        part->deleteLater();
    }
}

} // namespace parlane::FocusHeir
