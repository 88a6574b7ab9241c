/*
 * Makes the Style picker a flat tool button whose menu pops up on press. setStyles stores the list
 * and the current id and rebuilds only when either differs. rebuild makes one action per Style,
 * ticks the current one, refreshes the tooltip and repaints. The button paints the current id's
 * symbol and a chevron, centred together. Choosing an item calls the select action with that
 * Style's id; the shown choice stays until setStyles is called again.
 */
#include "dictation/views/StylePickerMenu.h"

#include "kit/InputStyle.h"
#include "kit/StyleSymbol.h"
#include "kit/Symbols.h"

#include <QHelpEvent>
#include <QMenu>
#include <QPainter>
#include <QToolTip>

#include <cmath>

namespace parlane {

StylePickerMenu::StylePickerMenu(ColorToken tint, SelectAction onSelect, QWidget* parent)
    : QToolButton(parent), tint_(tint), onSelect_(std::move(onSelect)), menu_(new QMenu(this))
{
    styleMenu(menu_);
    setMenu(menu_);
    // InstantPopup opens the menu on press, with no separate arrow area. NoFocus keeps the button
    // out of keyboard focus.
    setPopupMode(QToolButton::InstantPopup);
    setAutoRaise(true);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::ArrowCursor);
    // Until setStyles is called, the label shows the default Style's symbol and the menu has no
    // items.
    current_ = Style::defaultStyle().id;
    rebuild();
}

void StylePickerMenu::setStyles(std::vector<Style> styles, StyleID current)
{
    // Equal inputs skip the rebuild, so repeated identical calls neither clear nor remake the
    // menu's actions.
    if (styles == styles_ && current == current_)
        return;
    styles_ = std::move(styles);
    current_ = std::move(current);
    rebuild();
}

QString StylePickerMenu::symbolName() const
{
    return QString::fromStdString(styleSymbolName(current_.rawValue));
}

QString StylePickerMenu::helpName() const
{
    for (const Style& style : styles_)
        if (style.id == current_)
            return QString::fromStdString(style.displayName);
    // A current id missing from the list falls back to the default Style's name, while symbolName
    // still uses the id's own symbol.
    return QString::fromStdString(Style::defaultStyle().displayName);
}

void StylePickerMenu::rebuild()
{
    menu_->clear();
    // Icons are drawn in the menu's text colour, at the button's device pixel ratio, so they match
    // the screen's density.
    const QColor ink = menu_->palette().color(QPalette::Text);
    for (const Style& style : styles_) {
        const QString symbol = style.id == current_ ? QStringLiteral("checkmark")
                                                    : QString::fromStdString(styleSymbolName(style.id.rawValue));
        // An ampersand in a name is shown, not taken as a shortcut marker.
        QAction* action = menu_->addAction(QString::fromStdString(style.displayName).replace('&', "&&"));
        action->setIcon(QIcon(QPixmap::fromImage(Symbols::image(symbol, ink, 14, SymbolWeight::regular,
                                                                devicePixelRatioF()))));
        action->setData(symbol);
        // Each action captures its Style's id by value. An empty onSelect_ makes the item do
        // nothing.
        connect(action, &QAction::triggered, this, [this, id = style.id] {
            if (onSelect_)
                onSelect_(id);
        });
    }
    setToolTip(QStringLiteral("Style: ") + helpName());
    update();
}

bool StylePickerMenu::event(QEvent* event)
{
    // A tool tip that looks like markup would be rendered as markup; a Style's name is shown as typed.
    if (event->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(event);
        // The pre white-space rule keeps runs of spaces in the name as typed, and the escaped text
        // cannot form tags.
        QToolTip::showText(help->globalPos(),
                           QStringLiteral("<p style='white-space:pre'>%1</p>").arg(toolTip().toHtmlEscaped()), this);
        return true;
    }
    return QToolButton::event(event);
}

QSize StylePickerMenu::sizeHint() const
{
    // Width is 11 + 4 + 8 = 23, rounded up; the height of 16 equals RecordView's kSlotHeight.
    return {static_cast<int>(std::ceil(kSymbolSize + kSpacing + kChevronSize)), 16};
}

void StylePickerMenu::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // While pressed, both images draw at 60% opacity.
    if (isDown())
        painter.setOpacity(0.6);
    const QColor ink = tint_.on(this);
    const double dpr = devicePixelRatioF();
    // Centres the 23 px pair horizontally: in a 23-wide button x is 0; in a 33-wide one, x is 5.
    const double x = (width() - (kSymbolSize + kSpacing + kChevronSize)) / 2;
    painter.drawImage(QRectF(x, (height() - kSymbolSize) / 2, kSymbolSize, kSymbolSize),
                      Symbols::image(symbolName(), ink, kSymbolSize, SymbolWeight::semibold, dpr));
    painter.drawImage(QRectF(x + kSymbolSize + kSpacing, (height() - kChevronSize) / 2, kChevronSize, kChevronSize),
                      Symbols::image(QStringLiteral("chevron.down"), ink, kChevronSize, SymbolWeight::bold, dpr));
}

} // namespace parlane
