#pragma once
// Where the kit's own accessible interfaces come from: factories installed into Qt. Qt keeps them only as long as the
// application object that is running (its post routine drops every factory when that object ends), so a factory
// installed once for the process is gone for the next application a process makes, and every widget of it gets Qt's
// generic interface. Each factory is installed again whenever it is needed; Qt keeps one of each.

#include <QAccessible>

namespace parlane {

void installAccessibleFactory(QAccessible::InterfaceFactory factory);

} // namespace parlane
