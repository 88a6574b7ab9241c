#pragma once
// The switch the screens put at the end of a row: a checkable track tinted with the accent, no label. Return and
// keypad Enter toggle it as Space does.

#include "kit/ButtonKeys.h"

#include <QAbstractButton>

namespace parlane {

class StudioSwitch : public ButtonKeys<QAbstractButton> {
    Q_OBJECT
public:
    explicit StudioSwitch(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {32, 18}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace parlane
