#pragma once
// A 1 px line: across its container (horizontal) or along it (vertical).

#include "kit/StudioPalette.h"

#include <QWidget>

namespace parlane {

class Hairline : public QWidget {
    Q_OBJECT
public:
    enum class Axis { horizontal, vertical };

    Hairline(Axis axis, ColorToken color, QWidget* parent = nullptr);
    Axis axis() const { return axis_; }
    ColorToken color() const { return color_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Axis axis_;
    ColorToken color_;
};

} // namespace parlane
