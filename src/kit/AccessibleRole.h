#pragma once
// A container that means something to the user (a screen, a pane) says what it is, with a name, where Qt would
// make it a nameless filler that screen readers pass over: moving the focus into it then says its name.

#include <QAccessible>

class QWidget;

namespace parlane {

// Gives `widget`, a plain container, `role`; before assistive technology first asked about it.
void setAccessibleRole(QWidget* widget, QAccessible::Role role);

} // namespace parlane
