#include "kit/StudioFont.h"

#include <QGuiApplication>
#include <QScreen>

namespace parlane {
namespace {

double logicalDpi()
{
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        return screen->logicalDotsPerInch();
    return 96.0;
}

QFont make(double size, QFont::Weight weight, bool monospaced)
{
    QFont font(monospaced ? QStringLiteral("DejaVu Sans Mono") : QStringLiteral("DejaVu Sans"));
    font.setStyleHint(monospaced ? QFont::Monospace : QFont::SansSerif);
    // Sizes are pixels; a point size keeps the fraction that a pixel size would round away.
    font.setPointSizeF(size * 72.0 / logicalDpi());
    font.setWeight(weight);
    return font;
}

} // namespace

QFont FontToken::font() const
{
    return make(size, weight, monospaced);
}

QFont StudioFont::system(double size, QFont::Weight weight)
{
    return make(size, weight, false);
}

QFont StudioFont::tracked(QFont font, double tracking)
{
    font.setLetterSpacing(QFont::AbsoluteSpacing, tracking);
    return font;
}

} // namespace parlane
