#include "kit/TabOrder.h"

#include <QWidget>

namespace parlane {

void chainAfter(QWidget* after, const std::vector<QWidget*>& controls)
{
    // Qt orders only widgets that take the focus; a container takes it for as long as it is ordered after.
    const Qt::FocusPolicy policy = after->focusPolicy();
    if (policy == Qt::NoFocus)
        after->setFocusPolicy(Qt::TabFocus);
    QWidget* previous = after;
    for (QWidget* control : controls) {
        if (control->focusPolicy() == Qt::NoFocus)
            continue;
        QWidget::setTabOrder(previous, control);
        previous = control;
    }
    after->setFocusPolicy(policy);
}

bool isTabStop(const QWidget* widget, const QWidget* shownWith)
{
    const bool shown = shownWith ? widget->isVisibleTo(shownWith) : widget->isVisible();
    return (widget->focusPolicy() & Qt::TabFocus) && shown && widget->isEnabled() && !widget->focusProxy();
}

} // namespace parlane
