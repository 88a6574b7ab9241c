#include "kit/StudioButton.h"

#include "kit/AccessibleFactory.h"
#include "kit/FocusRing.h"
#include "kit/KitPainting.h"
#include "kit/StudioFont.h"
#include "kit/StudioPalette.h"

#include <QAccessibleWidget>
#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace parlane {
namespace {

constexpr double kButtonRadius = 6;

// The button to a reader: its title, and a state and a press that follow whether a press runs anything now. The one
// interface of the button's life: a focused button whose interface were replaced when it greys would leave a reader
// on one that is gone.
class ButtonAccessible final : public QAccessibleWidget {
public:
    explicit ButtonAccessible(StudioButton* button) : QAccessibleWidget(button, QAccessible::Button) {}

    QString text(QAccessible::Text kind) const override
    {
        if (kind == QAccessible::Name && widget()->accessibleName().isEmpty())
            return button()->text();
        return QAccessibleWidget::text(kind);
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.disabled = !button()->pressable();
        state.pressed = button()->isDown();
        return state;
    }

    // None while a press runs nothing: a reader offers nothing to do there.
    QStringList actionNames() const override
    {
        if (!button()->pressable())
            return {};
        return QStringList{pressAction()} + QAccessibleWidget::actionNames();
    }

    void doAction(const QString& name) override
    {
        if (name != pressAction())
            QAccessibleWidget::doAction(name);
        else if (button()->pressable())
            button()->animateClick();
    }

private:
    StudioButton* button() const { return static_cast<StudioButton*>(widget()); }
};

QAccessibleInterface* studioButtons(const QString&, QObject* object)
{
    auto* button = qobject_cast<StudioButton*>(object);
    return button ? new ButtonAccessible(button) : nullptr;
}

} // namespace

StudioButton::StudioButton(const QString& title, QWidget* parent) : ButtonKeys<WithHover<QAbstractButton>>(parent)
{
    installAccessibleFactory(studioButtons);
    setText(title);
    setFont(titleFont());
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFocusPolicy(Qt::TabFocus);
    FocusRing::attach(this, kButtonRadius);
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (action_ && !refuses())
            action_();
    });
}

StudioButton::StudioButton(const QString& title, std::function<void()> action, QWidget* parent)
    : StudioButton(title, parent)
{
    action_ = std::move(action);
}

void StudioButton::setProminent(bool prominent)
{
    if (prominent == prominent_)
        return;
    prominent_ = prominent;
    setFont(titleFont());
    updateGeometry();
    updateRing();
    update();
}

void StudioButton::setUnavailable(bool unavailable)
{
    if (unavailable == unavailable_)
        return;
    const bool was = pressable();
    unavailable_ = unavailable;
    pressabilityChanged(was);
}

void StudioButton::setDisabledState(bool disabled)
{
    disabled_ = disabled;
    if (disabled && isEnabled() && window()->focusWidget() == this) {
        setHeldGreyed(true);
    } else if (disabled) {
        // Switched off first, so that it is never pressable on the way.
        setEnabled(false);
        setHeldGreyed(false);
    } else {
        setHeldGreyed(false);
        setEnabled(true);
    }
}

void StudioButton::holdFocusGreyed()
{
    if (!disabled_)
        return;
    // Greyed before it is switched on, so that it is never pressable on the way.
    setHeldGreyed(true);
    setEnabled(true);
    setFocus(Qt::OtherFocusReason);
}

void StudioButton::setHeldGreyed(bool held)
{
    if (held == heldGreyed_)
        return;
    const bool was = pressable();
    heldGreyed_ = held;
    pressabilityChanged(was);
}

void StudioButton::pressabilityChanged(bool wasPressable)
{
    if (wasPressable == pressable())
        return;
    if (!pressable())
        hovering_ = false;
    QAccessible::State changed;
    changed.disabled = true;
    QAccessibleStateChangeEvent event(this, changed);
    QAccessible::updateAccessibility(&event);
    updateRing();
    update();
}

void StudioButton::focusOutEvent(QFocusEvent* event)
{
    ButtonKeys::focusOutEvent(event);
    // Left (not only behind another window): a greyed button as any other, which Tab passes by. Switched off first,
    // so that it is never pressable on the way.
    if (heldGreyed_ && window()->focusWidget() != this) {
        setEnabled(false);
        setHeldGreyed(false);
    }
}

bool StudioButton::hitButton(const QPoint& pos) const
{
    return !refuses() && ButtonKeys::hitButton(pos);
}

void StudioButton::keyPressEvent(QKeyEvent* event)
{
    if (refuses() && (isReturnKey(event) || (event->key() == Qt::Key_Space && event->modifiers() == Qt::NoModifier))) {
        event->accept();
        return;
    }
    ButtonKeys::keyPressEvent(event);
}

void StudioButton::updateRing()
{
    FocusRing::setFilled(this, prominent_ && pressable());
}

void StudioButton::setDestructive(bool destructive)
{
    if (destructive == destructive_)
        return;
    destructive_ = destructive;
    update();
}

void StudioButton::setPlain(bool plain)
{
    if (plain == plain_)
        return;
    plain_ = plain;
    update();
}

void StudioButton::setAction(std::function<void()> action)
{
    action_ = std::move(action);
}

void StudioButton::setTitle(const QString& title)
{
    if (title == text())
        return;
    setText(title);
    updateGeometry();
}

QFont StudioButton::titleFont() const
{
    QFont font = StudioFont::system12.font();
    // The weight follows `prominent` alone, enabled or not.
    font.setWeight(prominent_ ? QFont::DemiBold : QFont::Normal);
    return font;
}

QSize StudioButton::sizeHint() const
{
    const QFontMetricsF metrics(titleFont());
    return {static_cast<int>(std::ceil(metrics.horizontalAdvance(text()))) + 22,
            static_cast<int>(std::ceil(metrics.height())) + 10};
}

void StudioButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const bool enabled = pressable();
    const bool hover = hovering_ && enabled;
    ColorToken textColor = StudioPalette::ink2;
    ColorToken fill = hover ? StudioPalette::surface13 : StudioPalette::surface12;
    ColorToken outline = StudioPalette::line3;
    if (!enabled) {
        textColor = StudioPalette::ink3;
        fill = StudioPalette::surface12;
    } else if (prominent_) {
        textColor = StudioPalette::onAccent;
        fill = StudioPalette::accent;
        outline = StudioPalette::accent;
    } else if (destructive_) {
        textColor = StudioPalette::danger;
    }
    if (plain_ && !prominent_)
        textColor = !enabled ? StudioPalette::ink5 : hover ? StudioPalette::ink2 : StudioPalette::ink3;
    else
        paintOutlined(painter, rect(), kButtonRadius, fill.on(this), outline.on(this));
    painter.setFont(titleFont());
    painter.setPen(textColor.on(this));
    painter.drawText(rect(), Qt::AlignCenter, text());
}

void StudioButton::changeEvent(QEvent* event)
{
    // A button switched off under the pointer drops its hover state.
    if (event->type() == QEvent::EnabledChange) {
        if (!isEnabled())
            hovering_ = false;
        updateRing();
    }
    QAbstractButton::changeEvent(event);
}

} // namespace parlane
