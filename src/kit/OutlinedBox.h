#pragma once
// A rounded box that holds other widgets: a fill and a 1 px outline on the same shape, its content inset.

#include "kit/StudioPalette.h"

#include <QMargins>
#include <QWidget>

class QVBoxLayout;

namespace parlane {

class OutlinedBox : public QWidget {
    Q_OBJECT
public:
    OutlinedBox(double radius, ColorToken fill, ColorToken outline, QMargins inset = {}, QWidget* parent = nullptr);

    // Content stacks top to bottom without spacing.
    void addContent(QWidget* content);
    QVBoxLayout* contentLayout() const { return column_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double radius_;
    ColorToken fill_;
    ColorToken outline_;
    QVBoxLayout* column_;
};

} // namespace parlane
