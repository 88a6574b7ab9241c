/*
 * Wraps a widget in a holder whose top margin is the space.
 */
#include "kit/SpacedAbove.h"

#include <QVBoxLayout>
#include <QWidget>

namespace parlane {

QWidget* spacedAbove(QWidget* child, int space)
{
    auto* holder = new QWidget;
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, space, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(child);
    holder->setSizePolicy(child->sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
    return holder;
}

void showHolder(QWidget* child, bool shown)
{
    // Acts on the child's parent, so `child` must still sit in the holder spacedAbove made.
    child->parentWidget()->setVisible(shown);
}

} // namespace parlane
