/*
 * Loads symbol SVGs from the resource prefix, caches their bytes by name, and renders images
 * cached by name, colour, size, weight and pixel ratio. image() recolours and rescales the SVG
 * text before drawing it. SymbolView asks for an image at each paint and centres it.
 */
#include "kit/Symbols.h"

#include "platform/log/Logger.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QPainter>
#include <QRegularExpression>
#include <QSet>
#include <QSvgRenderer>

#include <cmath>

namespace parlane {
namespace {

const QString kPrefix = QStringLiteral(":/parlane/symbols/");

double strokeScale(SymbolWeight weight)
{
    switch (weight) {
    case SymbolWeight::light: return 0.75;
    case SymbolWeight::regular: return 1.0;
    case SymbolWeight::medium: return 1.15;
    case SymbolWeight::semibold: return 1.3;
    case SymbolWeight::bold: return 1.5;
    }
    // Reached only for a value outside the five enumerators.
    return 1.0;
}

const QByteArray* source(const QString& name)
{
    static QHash<QString, QByteArray> cache;
    auto it = cache.find(name);
    if (it != cache.end())
        return &it.value();
    QFile file(kPrefix + name + ".svg");
    // Names are looked up as they are; one with a path in it names no symbol.
    if (name.contains('/') || !file.open(QIODevice::ReadOnly))
        return nullptr;
    return &cache.insert(name, file.readAll()).value();
}

void logUnknown(const QString& name)
{
    // The set gets one entry per distinct unknown name, so each name is warned about once.
    static QSet<QString> logged;
    if (logged.contains(name))
        return;
    logged.insert(name);
    platform::Logger("StudioKit").warning("no symbol named \"" + name.toStdString() + "\"");
}

} // namespace

bool Symbols::exists(const QString& name)
{
    return source(name) != nullptr;
}

QStringList Symbols::names()
{
    QStringList out;
    for (const QString& file : QDir(kPrefix).entryList({"*.svg"}, QDir::Files, QDir::Name))
        out << file.chopped(4);
    return out;
}

QImage Symbols::image(const QString& name, const QColor& color, double size, SymbolWeight weight,
                      double devicePixelRatio)
{
    const QByteArray* svg = source(name);
    if (!svg) {
        logUnknown(name);
        return {};
    }
    static QHash<QString, QImage> rendered;
    const QString key = QStringLiteral("%1|%2|%3|%4|%5")
                            .arg(name, color.name(QColor::HexArgb))
                            .arg(size)
                            .arg(static_cast<int>(weight))
                            .arg(devicePixelRatio);
    // Every input that changes the pixels is in the key, so a hit returns the same image.
    if (auto it = rendered.constFind(key); it != rendered.constEnd())
        return *it;

    // The drawings paint in "currentColor" with stroke widths meant for the regular weight.
    QString text = QString::fromUtf8(*svg);
    // The colour goes in without alpha; the alpha is applied below as painter opacity.
    text.replace("currentColor", color.name(QColor::HexRgb));
    static const QRegularExpression stroke(QStringLiteral("stroke-width=\"([0-9.]+)\""));
    QString out;
    qsizetype last = 0;
    for (auto it = stroke.globalMatch(text); it.hasNext();) {
        const auto match = it.next();
        out += text.mid(last, match.capturedStart() - last);
        // Each stroke width is rebuilt scaled, so 1.5 at semibold becomes 1.95; the text between
        // matches is copied through unchanged.
        out += QStringLiteral("stroke-width=\"%1\"").arg(match.captured(1).toDouble() * strokeScale(weight));
        last = match.capturedEnd();
    }
    out += text.mid(last);

    QSvgRenderer renderer(out.toUtf8());
    // An 8 px symbol at ratio 2 renders 16 pixels square; even a zero size gets one pixel.
    const int pixels = std::max(1, static_cast<int>(std::lround(size * devicePixelRatio)));
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setOpacity(color.alphaF());
        renderer.render(&painter, QRectF(0, 0, pixels, pixels));
    }
    // The painter has closed with the block above, so the drawing is finished before the image is
    // tagged and cached.
    image.setDevicePixelRatio(devicePixelRatio);
    rendered.insert(key, image);
    return image;
}

SymbolView::SymbolView(const QString& name, ColorToken color, double size, SymbolWeight weight, QWidget* parent)
    : QWidget(parent), name_(name), color_(color), size_(size), weight_(weight)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Mouse events pass through to the widget beneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void SymbolView::setName(const QString& name)
{
    if (name == name_)
        return;
    name_ = name;
    update();
}

void SymbolView::setColor(ColorToken color)
{
    // There is no equality check here, unlike setName: each call repaints.
    color_ = color;
    update();
}

QSize SymbolView::sizeHint() const
{
    const int side = static_cast<int>(std::ceil(size_));
    return {side, side};
}

void SymbolView::paintEvent(QPaintEvent*)
{
    const QImage image = Symbols::image(name_, color_.on(this), size_, weight_, devicePixelRatioF());
    if (image.isNull())
        return;
    QPainter painter(this);
    const QSizeF logical(size_, size_);
    // Centres the logical square in the widget, so a widget larger than its hint still shows the
    // symbol at its size.
    const QPointF origin((width() - logical.width()) / 2, (height() - logical.height()) / 2);
    painter.drawImage(QRectF(origin, logical), image);
}

} // namespace parlane
