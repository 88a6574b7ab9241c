#pragma once
// Keeps the keyboard's focus in sight, in every window of the application: whatever moves it (Tab, Shift+Tab, a
// chord, the program, a window coming back to the front with its focus moved behind it), the control that gets it
// is scrolled into view, its ring with it, in every scroll area it sits in, the innermost first. A click moves no
// view: what it focused lies under the pointer, and a scroll then would move the text or the rows beneath it. A
// window or popup giving back the focus it had moves no view either: the user may have scrolled on since.
//
// A control comes with its label where the view has room for both: a field's caption above it, the whole of the
// row it sits in (a second line under its title); where the view has none, the control alone.
//
// The focus stays in sight afterwards: when the focused control, what its ring goes round (a key-bind row with the
// sentence under it), a group or row that holds it inside the scrolled body (pushed down by a notice above it) or a
// view round it changes size or moves, a control that was in view is shown again. One the user has scrolled away
// from is left where it is.
//
// Main makes one for the application's life: Qt tells why the focus moved only to the control that gets it.

#include <QObject>
#include <QPointer>

class QWidget;

namespace parlane {

class FocusInView final : public QObject {
public:
    FocusInView();
    ~FocusInView() override;
    FocusInView(const FocusInView&) = delete;
    FocusInView& operator=(const FocusInView&) = delete;

    // Scrolls each scroll area round `control` so that where its focus shows lies in view: its ring's outline and
    // the ring, or the row or caret it marks when the outline is taller than the view.
    static void reveal(QWidget* control);
    // Scrolls each scroll area round `widget` so that `part` of it (in its coordinates) lies in view, its start
    // where the view is shorter: what a screen reader asks for when it reads a text on.
    static void revealPart(QWidget* widget, const QRect& part);
    // A control inside `holder` comes into view with `label` (a field's caption, or the holder itself for a row),
    // unless a holder nearer the control has one of its own.
    static void labelWith(QWidget* holder, QWidget* label);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void revealSoon(QWidget* control);
    // `changed` moved or changed size: the focus of its window is shown again if it was in view before.
    void follow(QWidget* changed, QEvent* event);

    // The control whose FocusIn asked for it to be shown, until the focus change is told.
    QPointer<QWidget> arriving_;
    QPointer<QWidget> pending_;
    bool queued_ = false;
    QMetaObject::Connection focusChanged_;
};

} // namespace parlane
