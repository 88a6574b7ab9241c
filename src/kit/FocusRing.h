#pragma once
// Where the keyboard is: every control of the kit that takes focus shows it with the one focus ring of the kit,
// in the accent colour just outside the control's edge (in the strongest ink round a face filled with the accent,
// where an accent ring would merge with the face and only the thin gap between them would show), while its window
// marks the keyboard's focus: from the moment keys move the focus or a selection (Tab, the arrows, the paging keys)
// until the pointer moves it (a click on a field, a list's row, a button), as the desktop does. Qt's styles follow
// the same mark (Qt::WA_KeyboardFocusChange) for the buttons of the alerts. A click alone marks nothing; a Tab
// always does.

class QKeyEvent;
class QWidget;

namespace parlane {

struct FocusRing {
    // While `taker` has focus, the ring goes round `outline` (the taker when null), whose corners have `radius`.
    // The ring is a widget above the outline, so the outline may sit inside a container that clips; a second
    // attach moves the ring to the new outline.
    static void attach(QWidget* taker, double radius, QWidget* outline = nullptr);
    // What the ring of `taker` goes round: the outline it was attached with, else null.
    static QWidget* outline(const QWidget* taker);

    // Whether `widget` should show its focus now.
    static bool wanted(const QWidget* widget);

    // Whether the focus of `widget` shows now. A control that draws the ring itself says so with setShown.
    static bool shown(const QWidget* widget);
    static void setShown(QWidget* widget, bool shown);

    // Whether the face of `taker` is filled with the accent now (a prominent button, a switch that is on).
    static bool filled(const QWidget* taker);
    static void setFilled(QWidget* taker, bool filled);

    // Marks the keyboard's focus in the window of `widget` from now on, or no longer; the focused control follows.
    static void setKeyboardMarks(QWidget* widget, bool on);
    // Whether the key moves the focus or a selection within a control that does not take typing.
    static bool movesFocus(const QWidget* receiver, const QKeyEvent* event);
};

} // namespace parlane
