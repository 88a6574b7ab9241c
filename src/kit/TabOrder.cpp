/*
 * Reorders a window's Tab chain with QWidget::setTabOrder and tests widgets as Tab stops.
 * chainBarButtons splits buttons into safe and destructive and calls chainAfter twice. The second
 * call is anchored on the pane's last control, found by walking the window's focus chain.
 */
#include "kit/TabOrder.h"

#include "kit/StudioButton.h"

#include <QWidget>

#include <algorithm>

namespace parlane {
namespace {

// The last control of `pane` in its window's Tab chain, but for `leaving`.
QWidget* lastControl(QWidget* pane, const std::vector<QWidget*>& leaving)
{
    // With no qualifying control inside, the pane itself is the anchor.
    QWidget* last = pane;
    QWidget* window = pane->window();
    for (QWidget* w = window->nextInFocusChain(); w != window; w = w->nextInFocusChain())
        if ((w->focusPolicy() & Qt::TabFocus) && pane->isAncestorOf(w) &&
            std::find(leaving.begin(), leaving.end(), w) == leaving.end())
            last = w;
    return last;
}

} // namespace

void chainAfter(QWidget* after, const std::vector<QWidget*>& controls)
{
    // Qt orders only widgets that take the focus; a container takes it for as long as it is ordered after.
    const Qt::FocusPolicy policy = after->focusPolicy();
    if (policy == Qt::NoFocus)
        after->setFocusPolicy(Qt::TabFocus);
    QWidget* previous = after;
    for (QWidget* control : controls) {
        // A control that takes no focus is left out, and the next one is chained to the last one
        // placed.
        if (control->focusPolicy() == Qt::NoFocus)
            continue;
        QWidget::setTabOrder(previous, control);
        previous = control;
    }
    // The container's own policy is put back once the order is set.
    after->setFocusPolicy(policy);
}

void chainBarButtons(QWidget* after, QWidget* pane, const std::vector<StudioButton*>& buttons)
{
    std::vector<QWidget*> safe;
    std::vector<QWidget*> destructive;
    for (StudioButton* button : buttons)
        (button->destroys() ? destructive : safe).push_back(button);
    chainAfter(after, safe);
    if (!destructive.empty())
        chainAfter(lastControl(pane, destructive), destructive);
}

QWidget* firstTabStop(QWidget* container)
{
    // Walks the chain from the container round to itself, skipping widgets outside it.
    for (QWidget* w = container->nextInFocusChain(); w != container; w = w->nextInFocusChain())
        if (container->isAncestorOf(w) && isTabStop(w))
            return w;
    return nullptr;
}

bool isTabStop(const QWidget* widget, const QWidget* shownWith)
{
    const bool shown = shownWith ? widget->isVisibleTo(shownWith) : widget->isVisible();
    return (widget->focusPolicy() & Qt::TabFocus) && shown && widget->isEnabled() && !widget->focusProxy();
}

} // namespace parlane
