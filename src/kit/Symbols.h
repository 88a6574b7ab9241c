#pragma once
// The symbol registry: our own SVG drawings keyed by the system's symbol names, drawn in a given colour,
// size and weight. An unknown name draws nothing and is logged once.

#include "kit/StudioPalette.h"

#include <QImage>
#include <QString>
#include <QStringList>
#include <QWidget>

namespace parlane {

enum class SymbolWeight { light, regular, medium, semibold, bold };

class Symbols {
public:
    static bool exists(const QString& name);
    static QStringList names();
    // The symbol in a square of `size` pixels (times the device pixel ratio); a null image for an unknown name.
    static QImage image(const QString& name, const QColor& color, double size,
                        SymbolWeight weight = SymbolWeight::regular, double devicePixelRatio = 1.0);
};

// A symbol as a widget, its colour resolved at each paint.
class SymbolView : public QWidget {
    Q_OBJECT
public:
    SymbolView(const QString& name, ColorToken color, double size, SymbolWeight weight = SymbolWeight::regular,
               QWidget* parent = nullptr);

    QString name() const { return name_; }
    void setName(const QString& name);
    void setColor(ColorToken color);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString name_;
    ColorToken color_;
    double size_;
    SymbolWeight weight_;
};

} // namespace parlane
