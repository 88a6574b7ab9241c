#pragma once
// The list column's add button: a 22 × 22 "plus", its label as the tooltip only.

#include "kit/ButtonKeys.h"
#include "kit/WithHover.h"

#include <QAbstractButton>

#include <functional>

namespace parlane {

class AddButton : public ButtonKeys<WithHover<QAbstractButton>> {
    Q_OBJECT
public:
    AddButton(const QString& label, std::function<void()> action, QWidget* parent = nullptr);
    bool isHovering() const { return hovering_; }
    QSize sizeHint() const override { return {22, 22}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::function<void()> action_;
};

} // namespace parlane
