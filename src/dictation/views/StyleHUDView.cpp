/*
 * Builds the Style HUD's card as one row, a 14 px accent symbol beside a text, fixed to its
 * content's size. The Style constructor takes the symbol from the Style's id and shows its display
 * name in semibold 15. notice uses the clipboard symbol and regular 14.5 type. Both go through the
 * private constructor, which differs between them only in the emphasised flag.
 */
#include "dictation/views/StyleHUDView.h"

#include "kit/Appearance.h"
#include "kit/KitPainting.h"
#include "kit/KitText.h"
#include "kit/StyleSymbol.h"
#include "kit/Symbols.h"

#include <QHBoxLayout>
#include <QPainter>

namespace parlane {

StyleHUDView::StyleHUDView(const Style& style, QWidget* parent)
    : StyleHUDView(QString::fromStdString(styleSymbolName(style.id.rawValue)),
                   QString::fromStdString(style.displayName), true, parent)
{
}

StyleHUDView* StyleHUDView::notice(const QString& text, QWidget* parent)
{
    return new StyleHUDView(QStringLiteral("doc.on.clipboard"), text, false, parent);
}

StyleHUDView::StyleHUDView(const QString& symbolName, const QString& text, bool emphasised, QWidget* parent)
    : QWidget(parent)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(18, 11, 18, 11);
    row->setSpacing(8);
    // SetFixedSize makes the card exactly as wide as symbol, text and margins, so a longer name
    // gives a wider card.
    row->setSizeConstraint(QLayout::SetFixedSize);
    auto* symbol = new SymbolView(symbolName, StudioPalette::accent, 14, SymbolWeight::semibold);
    symbol->setObjectName(QStringLiteral("symbol"));
    // A Style's name stands out; a notice is a sentence to read.
    auto* name = new KitText(text, emphasised ? StudioFont::semibold15 : StudioFont::system14_5, StudioPalette::ink2);
    name->setObjectName(QStringLiteral("name"));
    row->addWidget(symbol, 0, Qt::AlignVCenter);
    row->addWidget(name, 0, Qt::AlignVCenter);
}

void StyleHUDView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The dark card sits over the dark studio: its edge takes the stronger line so it stays visible there.
    const QColor edge = StudioAppearance::of(this) == Appearance::dark ? StudioPalette::line4.on(this)
                                                                       : StudioPalette::line1.on(this);
    // The fill is surface2 in either appearance; only the edge colour switches. The corner radius
    // is 14.
    paintOutlined(painter, rect(), 14, StudioPalette::surface2.on(this), edge);
}

} // namespace parlane
