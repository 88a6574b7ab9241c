/*
 * Draws a menu tool button by hand. sizeHint measures the title, gap and chevron in the current
 * font, and paintEvent centres that same group in the face, so both must use the same constants.
 * The owned menu opens at once on press.
 */
#include "kit/StudioMenuButton.h"

#include "kit/FocusRing.h"
#include "kit/InputStyle.h"
#include "kit/KitPainting.h"
#include "kit/StudioFont.h"
#include "kit/StudioPalette.h"
#include "kit/Symbols.h"

#include <QFontMetricsF>
#include <QMenu>
#include <QPainter>

#include <cmath>

namespace parlane {
namespace {

constexpr double kChevron = 8;
constexpr double kSpacing = 5;
constexpr double kMenuButtonRadius = 6;

} // namespace

StudioMenuButton::StudioMenuButton(const QString& title, QWidget* parent)
    : ButtonKeys<WithHover<QToolButton>>(parent), menu_(new QMenu(this))
{
    setText(title);
    setFont(StudioFont::system12.font());
    menu_->setToolTipsVisible(true);
    styleMenu(menu_);
    setMenu(menu_);
    setPopupMode(QToolButton::InstantPopup);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Tab reaches the button, but a click does not take the focus from where it was.
    setFocusPolicy(Qt::TabFocus);
    FocusRing::attach(this, kMenuButtonRadius);
}

void StudioMenuButton::setTitle(const QString& title)
{
    if (title == text())
        return;
    setText(title);
    // The size hint depends on the text, so the layout has to ask for it again.
    updateGeometry();
    update();
}

QSize StudioMenuButton::sizeHint() const
{
    const QFontMetricsF metrics(font());
    // For a title 40 px wide the group is 40 + 5 + 8 = 53, and the hint is 75 wide; the height
    // adds 10 to the font's line height.
    const double label = metrics.horizontalAdvance(text()) + kSpacing + kChevron;
    return {static_cast<int>(std::ceil(label)) + 22, static_cast<int>(std::ceil(metrics.height())) + 10};
}

void StudioMenuButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // Hover swaps only the fill; the outline stays line3 in both states.
    const ColorToken fill = hovering_ ? StudioPalette::surface13 : StudioPalette::surface12;
    paintOutlined(painter, rect(), kMenuButtonRadius, fill.on(this), StudioPalette::line3.on(this));
    const QColor ink = StudioPalette::ink2.on(this);
    const QFontMetricsF metrics(font());
    const double titleWidth = metrics.horizontalAdvance(text());
    const double x = (width() - (titleWidth + kSpacing + kChevron)) / 2;
    painter.setFont(font());
    painter.setPen(ink);
    painter.drawText(QRectF(x, 0, titleWidth + 1, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
    const QImage chevron = Symbols::image("chevron.down", ink, kChevron, SymbolWeight::semibold, devicePixelRatioF());
    painter.drawImage(QRectF(x + titleWidth + kSpacing, (height() - kChevron) / 2, kChevron, kChevron), chevron);
}

} // namespace parlane
