#pragma once
// The card the Style HUD shows: the Style's symbol and name, or a notice's symbol and sentence, on a rounded,
// outlined surface.

#include "model/Style.h"

#include <QWidget>

namespace parlane {

class StyleHUDView : public QWidget {
    Q_OBJECT
public:
    explicit StyleHUDView(const Style& style, QWidget* parent = nullptr);
    // A notice: the clipboard's symbol and `text`, shown as plain text.
    static StyleHUDView* notice(const QString& text, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    StyleHUDView(const QString& symbol, const QString& text, bool emphasised, QWidget* parent);
};

} // namespace parlane
