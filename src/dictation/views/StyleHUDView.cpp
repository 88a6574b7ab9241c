#include "dictation/views/StyleHUDView.h"

#include "kit/Appearance.h"
#include "kit/KitPainting.h"
#include "kit/KitText.h"
#include "kit/StyleSymbol.h"
#include "kit/Symbols.h"

#include <QHBoxLayout>
#include <QPainter>

namespace parlane {

StyleHUDView::StyleHUDView(const Style& style, QWidget* parent) : QWidget(parent), style_(style)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(18, 11, 18, 11);
    row->setSpacing(8);
    row->setSizeConstraint(QLayout::SetFixedSize);
    auto* symbol = new SymbolView(QString::fromStdString(styleSymbolName(style.id.rawValue)), StudioPalette::accent, 14,
                                  SymbolWeight::semibold);
    symbol->setObjectName(QStringLiteral("symbol"));
    auto* name =
        new KitText(QString::fromStdString(style.displayName), FontToken{15, QFont::DemiBold}, StudioPalette::ink2);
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
    paintOutlined(painter, rect(), 14, StudioPalette::surface2.on(this), edge);
}

} // namespace parlane
