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

// An unavailable button to a reader: a button whose state says it cannot be used, with no action to press.
class UnavailableButton final : public QAccessibleWidget {
public:
    explicit UnavailableButton(StudioButton* button) : QAccessibleWidget(button, QAccessible::Button) {}

    QString text(QAccessible::Text kind) const override
    {
        if (kind == QAccessible::Name && widget()->accessibleName().isEmpty())
            return static_cast<const StudioButton*>(widget())->text();
        return QAccessibleWidget::text(kind);
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.disabled = true;
        return state;
    }

    QStringList actionNames() const override { return {}; }
    void doAction(const QString&) override {}
};

QAccessibleInterface* unavailableButtons(const QString&, QObject* object)
{
    auto* button = qobject_cast<StudioButton*>(object);
    return button && button->unavailable() ? new UnavailableButton(button) : nullptr;
}

} // namespace

StudioButton::StudioButton(const QString& title, QWidget* parent) : ButtonKeys<WithHover<QAbstractButton>>(parent)
{
    setText(title);
    setFont(titleFont());
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFocusPolicy(Qt::TabFocus);
    FocusRing::attach(this, kButtonRadius);
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (action_ && !unavailable_)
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
    installAccessibleFactory(unavailableButtons);
    unavailable_ = unavailable;
    if (unavailable)
        hovering_ = false;
    // The interface Qt keeps for the button says one or the other: the one made before stands aside.
    if (QAccessibleInterface* made = QAccessible::queryAccessibleInterface(this);
        made && (dynamic_cast<UnavailableButton*>(made) != nullptr) != unavailable) {
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
        QAccessible::State changed;
        changed.disabled = true;
        QAccessibleStateChangeEvent event(this, changed);
        QAccessible::updateAccessibility(&event);
    }
    updateRing();
    update();
}

bool StudioButton::hitButton(const QPoint& pos) const
{
    return !unavailable_ && ButtonKeys::hitButton(pos);
}

void StudioButton::keyPressEvent(QKeyEvent* event)
{
    if (unavailable_ && (isReturnKey(event) || (event->key() == Qt::Key_Space && event->modifiers() == Qt::NoModifier))) {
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
