/*
 * Builds the coach mark as a column: an upward accent arrow over a rounded bubble. The bubble
 * holds a sparkles symbol beside a bold line and a smaller, fainter line of help. The column is
 * fixed to its content's size, and both rows hug the right edge, so the arrow stays 16 px in from
 * the bubble's trailing edge whatever the text width. The bubble paints its own fill and
 * accent-muted outline in the colours of the appearance it paints in.
 */
#include "dictation/views/StyleCoachMarkView.h"

#include "kit/KitPainting.h"
#include "kit/KitText.h"
#include "kit/Symbols.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace parlane {

namespace {

// The two text lines sit 2 px apart in a column, and the sparkles symbol is centred vertically
// against them.
class Bubble : public QWidget {
public:
    Bubble()
    {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(14, 10, 14, 10);
        row->setSpacing(10);
        auto* sparkles = new SymbolView(QStringLiteral("sparkles"), StudioPalette::accent, 16, SymbolWeight::semibold);
        sparkles->setObjectName(QStringLiteral("sparkles"));
        row->addWidget(sparkles, 0, Qt::AlignVCenter);
        auto* lines = new QVBoxLayout;
        lines->setSpacing(2);
        lines->addWidget(
            new KitText(QStringLiteral("Change Style here"), FontToken{13, QFont::DemiBold}, StudioPalette::ink2));
        lines->addWidget(
            new KitText(QStringLiteral("Pick how each dictation is polished."), FontToken{11}, StudioPalette::ink3));
        row->addLayout(lines);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The 12 radius outline is drawn over the whole widget rect, and the layout margins keep
        // the contents inside it.
        paintOutlined(painter, rect(), 12, StudioPalette::surface2.on(this), StudioPalette::accentMuted.on(this));
    }
};

} // namespace

StyleCoachMarkView::StyleCoachMarkView(QWidget* parent) : QWidget(parent)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // SetFixedSize pins the view to its layout's size hint, so it never stretches beyond the arrow
    // row plus the bubble.
    column->setSizeConstraint(QLayout::SetFixedSize);
    // The arrow sits 16 px in from the bubble's trailing edge, under the panel's Style picker.
    auto* arrowRow = new QHBoxLayout;
    arrowRow->setContentsMargins(0, 0, 16, 0);
    // The stretch pushes the arrow right. With the bubble also aligned right, both share the
    // trailing edge.
    arrowRow->addStretch(1);
    auto* arrow = new SymbolView(QStringLiteral("arrowtriangle.up.fill"), StudioPalette::accent, 12);
    arrow->setObjectName(QStringLiteral("arrow"));
    arrowRow->addWidget(arrow);
    column->addLayout(arrowRow);
    auto* bubble = new Bubble;
    bubble->setObjectName(QStringLiteral("bubble"));
    column->addWidget(bubble, 0, Qt::AlignRight);
}

} // namespace parlane
