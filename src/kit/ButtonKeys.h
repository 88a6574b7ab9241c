#pragma once
// How the kit's buttons take keys and the pointer: Return and keypad Enter press a focused button as Space does,
// on every screen as in the desktop's own programs (Qt leaves them to a dialog's default button), and a held key
// presses once; a pointer press on one hands the window to the pointer, so that no focus it moves is marked.

#include "kit/FocusRing.h"

#include <QKeyEvent>
#include <QMouseEvent>

namespace parlane {

// Return or keypad Enter, with no modifier.
inline bool isReturnKey(const QKeyEvent* event)
{
    return (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

template <class Button>
class ButtonKeys : public Button {
public:
    using Button::Button;

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        if (!isReturnKey(event)) {
            Button::keyPressEvent(event);
            return;
        }
        event->accept();
        if (!event->isAutoRepeat() && this->isEnabled())
            this->click();
    }

    void mousePressEvent(QMouseEvent* event) override
    {
        FocusRing::setKeyboardMarks(this, false);
        Button::mousePressEvent(event);
    }
};

} // namespace parlane
