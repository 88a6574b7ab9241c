#pragma once
// A short text in an outlined rounded box (badges, key caps): font, padding, radius and colours are the kit's.

#include "kit/StudioFont.h"
#include "kit/StudioPalette.h"

#include <QWidget>

class QPainter;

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

    // The same box painted without a widget (rows painted by a list draw their badges so).
    static QSize sizeFor(const QString& text, const Look& look);
    static void paint(QPainter& painter, const QRect& rect, const QString& text, const Look& look,
                      Appearance appearance);
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void setLook(Look look);
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
    Look look_;
};

} // namespace parlane
