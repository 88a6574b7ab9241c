#pragma once
// The card the Style HUD shows: the Style's symbol and name on a rounded, outlined surface.

#include "model/Style.h"

#include <QWidget>

namespace parlane {

class StyleHUDView : public QWidget {
    Q_OBJECT
public:
    explicit StyleHUDView(const Style& style, QWidget* parent = nullptr);
    const Style& style() const { return style_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Style style_;
};

} // namespace parlane
