#include "kit/AccessibleFactory.h"

namespace parlane {

void installAccessibleFactory(QAccessible::InterfaceFactory factory)
{
    // Qt passes over one it holds: asking again costs a look through a few.
    QAccessible::installFactory(factory);
}

} // namespace parlane
