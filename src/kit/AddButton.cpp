/*
 * Makes the 22 × 22 add button. It reaches the keyboard focus only by Tab, shows a focus ring of
 * radius 6, and on click runs its action unless the action is empty. Hovering switches the face
 * and edge to the accent and the plus to the on-accent ink.
 */
#include "kit/AddButton.h"

#include "kit/FocusRing.h"
#include "kit/KitPainting.h"
#include "kit/StudioPalette.h"
#include "kit/Symbols.h"

#include <QPainter>

namespace parlane {

AddButton::AddButton(const QString& label, std::function<void()> action, QWidget* parent)
    : ButtonKeys<WithHover<QAbstractButton>>(parent), action_(std::move(action))
{
    // The label gives both the tooltip and the accessible name, since the button shows no text.
    setToolTip(label);
    setAccessibleName(label);
    setFixedSize(22, 22);
    setFocusPolicy(Qt::TabFocus);
    FocusRing::attach(this, 6);
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (action_)
            action_();
    });
}

void AddButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const ColorToken face = hovering_ ? StudioPalette::accent : StudioPalette::surface11;
    const ColorToken edge = hovering_ ? StudioPalette::accent : StudioPalette::line3;
    paintOutlined(painter, rect(), 6, face.on(this), edge.on(this));
    const QColor ink = (hovering_ ? StudioPalette::onAccent : StudioPalette::ink3).on(this);
    const double size = 11;
    // Centres the 11 px plus: (22 − 11) / 2 = 5.5 on both axes.
    painter.drawImage(QRectF((width() - size) / 2, (height() - size) / 2, size, size),
                      Symbols::image("plus", ink, size, SymbolWeight::semibold, devicePixelRatioF()));
}

} // namespace parlane
