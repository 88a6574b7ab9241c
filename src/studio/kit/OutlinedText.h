#pragma once
// A short text in an outlined rounded box (badges, key caps): font, padding, radius and colours are the kit's.

#include "studio/kit/StudioFont.h"
#include "studio/kit/StudioPalette.h"

#include <QWidget>

namespace parlane {

class OutlinedText : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString text READ text)
public:
    struct Look {
        QFont font;
        int paddingH;
        int paddingV;
        double radius;
        ColorToken ink;
        ColorToken fill;
        ColorToken outline;
    };

    OutlinedText(const QString& text, Look look, QWidget* parent = nullptr);
    QString text() const { return text_; }
    void setText(const QString& text);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void setLook(Look look);
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
    Look look_;
};

} // namespace parlane
