#pragma once
// Where the keyboard is: every control of the kit that takes focus shows it with the one focus ring of the kit,
// in the accent colour just outside the control's edge. A control that takes typing shows it whenever it has
// focus; any other control once keys have moved the focus in its window (Qt's own rule, which its styles
// follow for the buttons of the alerts), so that a click alone marks nothing but a Tab always does.

class QWidget;

namespace parlane {

struct FocusRing {
    // While `taker` has focus, the ring goes round `outline` (the taker when null), whose corners have `radius`.
    // The ring is a widget above the outline, so the outline may sit inside a container that clips; a second
    // attach moves the ring to the new outline.
    static void attach(QWidget* taker, double radius, QWidget* outline = nullptr);

    // Whether `widget` should show its focus now.
    static bool wanted(const QWidget* widget);

    // Whether the focus of `widget` shows now. A control that draws the ring itself says so with setShown.
    static bool shown(const QWidget* widget);
    static void setShown(QWidget* widget, bool shown);
};

} // namespace parlane
