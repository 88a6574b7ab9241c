#pragma once
// The pointer-over state that the kit's buttons keep: true from the pointer's entering to its leaving, with a
// repaint at each change.

#include <QEnterEvent>
#include <QEvent>

namespace parlane {

template <class Base>
class WithHover : public Base {
public:
    using Base::Base;

protected:
    void enterEvent(QEnterEvent* event) override
    {
        hovering_ = true;
        this->update();
        Base::enterEvent(event);
    }

    void leaveEvent(QEvent* event) override
    {
        hovering_ = false;
        this->update();
        Base::leaveEvent(event);
    }

    bool hovering_ = false;
};

} // namespace parlane
