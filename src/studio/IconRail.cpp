#include "studio/IconRail.h"

#include "kit/AccessibleFactory.h"
#include "kit/FocusRing.h"
#include "kit/KitAccessible.h"
#include "kit/StudioPalette.h"
#include "kit/Symbols.h"
#include "kit/TabOrder.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QLabel>
#include <QStyleOptionFrame>
#include <QStylePainter>
#include <QToolTip>
#include <QVBoxLayout>

#include <algorithm>

namespace parlane {

namespace {

constexpr double kSymbolSize = 15;
constexpr double kCornerRadius = 8;
constexpr int kMarkWidth = 2;
constexpr int kMarkHeight = 18;
constexpr int kMarkShift = 11;

const char* symbolOf(StudioScreen screen)
{
    switch (screen) {
    case StudioScreen::history: return "list.bullet";
    case StudioScreen::styles: return "paragraphsign";
    case StudioScreen::models: return "cube";
    case StudioScreen::dictionary: return "character.book.closed";
    case StudioScreen::behaviors: return "gearshape";
    case StudioScreen::keyBinds: return "keyboard"; // Linux keyboards have no Command key
    case StudioScreen::acknowledgements: return "text.book.closed";
    }
    return "";
}

QString titleOf(StudioScreen screen)
{
    const std::string_view text = title(screen);
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The rail reads as the desktop's page switchers do: a list of tabs, the shown screen's tab selected, each named by
// its screen.
class RailIconAccessible : public QAccessibleWidget {
public:
    explicit RailIconAccessible(RailIcon* icon) : QAccessibleWidget(icon, QAccessible::PageTab) {}

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.selectable = true;
        s.selected = static_cast<const RailIcon*>(widget())->isSelected();
        return s;
    }

    QStringList actionNames() const override { return QStringList{pressAction()} + QAccessibleWidget::actionNames(); }

    void doAction(const QString& actionName) override
    {
        if (actionName == pressAction())
            static_cast<RailIcon*>(widget())->click();
        else
            QAccessibleWidget::doAction(actionName);
    }
};

// The name of the screen an icon stands for, beside it, looking as the desktop's tooltips do. Qt's own tooltip goes at
// the next focus change anywhere, which the keys bringing the focus here make themselves.
class RailTip : public QLabel {
public:
    explicit RailTip(QWidget* owner) : QLabel(owner, Qt::ToolTip | Qt::BypassGraphicsProxyWidget)
    {
        // What the icon's name already says: a reader passes a tooltip by.
        KitAccessible::setRole(this, QAccessible::ToolTip);
        setForegroundRole(QPalette::ToolTipText);
        setBackgroundRole(QPalette::ToolTipBase);
        setPalette(QToolTip::palette());
        setFont(QToolTip::font());
        setMargin(1 + style()->pixelMetric(QStyle::PM_ToolTipLabelFrameWidth, nullptr, this));
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        QStylePainter painter(this);
        QStyleOptionFrame panel;
        panel.initFrom(this);
        painter.drawPrimitive(QStyle::PE_PanelTipLabel, panel);
        painter.end();
        QLabel::paintEvent(event);
    }
};

QAccessibleInterface* railAccessibility(const QString&, QObject* object)
{
    if (auto* icon = qobject_cast<RailIcon*>(object))
        return new RailIconAccessible(icon);
    if (auto* rail = qobject_cast<IconRail*>(object))
        return new QAccessibleWidget(rail, QAccessible::PageTabList);
    return nullptr;
}

} // namespace

RailIcon::RailIcon(StudioScreen screen, QWidget* parent) : ButtonKeys<WithHover<QAbstractButton>>(parent), screen_(screen)
{
    installAccessibleFactory(railAccessibility);
    setFixedSize(kWidth, kHeight);
    setCursor(Qt::ArrowCursor);
    // A click takes the focus as the keys do: it stays on the rail while the screen beside it is replaced. Tab stops
    // only at the selected icon (setSelected).
    setFocusPolicy(Qt::ClickFocus);
    FocusRing::attach(this, kCornerRadius);
    setToolTip(titleOf(screen));
    setAccessibleName(titleOf(screen));
    setObjectName(QStringLiteral("railIcon.") + titleOf(screen));
}

QString RailIcon::symbol() const
{
    return QString::fromLatin1(symbolOf(screen_));
}

void RailIcon::setSelected(bool selected)
{
    if (selected_ != selected) {
        selected_ = selected;
        setFocusPolicy(selected ? Qt::StrongFocus : Qt::ClickFocus);
        update();
        if (!QAccessible::isActive())
            return;
        QAccessible::State changed;
        changed.selected = true;
        QAccessibleStateChangeEvent event(this, changed);
        QAccessible::updateAccessibility(&event);
    }
}

QColor RailIcon::symbolColor() const
{
    if (selected_)
        return StudioPalette::accentText.on(this);
    return (hovering_ ? StudioPalette::ink2 : StudioPalette::ink3).on(this);
}

QColor RailIcon::backgroundColor() const
{
    if (selected_)
        return StudioPalette::accentFill.on(this);
    return hovering_ ? StudioPalette::surface9.on(this) : QColor(Qt::transparent);
}

void RailIcon::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor background = backgroundColor();
    if (background.alpha() > 0) {
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), kCornerRadius, kCornerRadius);
        painter.fillPath(shape, background);
    }
    const QImage image =
        Symbols::image(symbol(), symbolColor(), kSymbolSize, SymbolWeight::medium, devicePixelRatioF());
    if (!image.isNull()) {
        const QSizeF size = QSizeF(image.size()) / image.devicePixelRatio();
        painter.drawImage(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), image);
    }
}

void RailIcon::keyPressEvent(QKeyEvent* event)
{
    auto* rail = qobject_cast<IconRail*>(parentWidget());
    const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    int step = 0;
    if (plain && (event->key() == Qt::Key_Up || event->key() == Qt::Key_Left))
        step = -1;
    else if (plain && (event->key() == Qt::Key_Down || event->key() == Qt::Key_Right))
        step = 1;
    if (step == 0 || !rail) {
        ButtonKeys<WithHover<QAbstractButton>>::keyPressEvent(event);
        return;
    }
    // The focus only: the screen shown changes when an icon is pressed, as by a click.
    event->accept();
    rail->focusNeighbour(this, step);
}

void RailIcon::focusInEvent(QFocusEvent* event)
{
    ButtonKeys<WithHover<QAbstractButton>>::focusInEvent(event);
    // An icon shows no word: the keys bringing the ring here show which screen it stands for, as the pointer's hover
    // does. A window's focus given back, or a click, shows none.
    const Qt::FocusReason reason = event->reason();
    auto* rail = qobject_cast<IconRail*>(parentWidget());
    if (rail && (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason || reason == Qt::ShortcutFocusReason))
        rail->showTip(this);
}

void RailIcon::focusOutEvent(QFocusEvent* event)
{
    ButtonKeys<WithHover<QAbstractButton>>::focusOutEvent(event);
    if (auto* rail = qobject_cast<IconRail*>(parentWidget()))
        rail->hideTip();
}

IconRail::IconRail(StudioScreen selection, QWidget* parent) : QWidget(parent), selection_(selection)
{
    setFixedWidth(kWidth);
    setObjectName(QStringLiteral("iconRail"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 14);
    column->setSpacing(3);
    column->addSpacing(14);
    for (StudioScreen screen : allCases<StudioScreen>()) {
        auto* icon = new RailIcon(screen, this);
        icon->setSelected(screen == selection_);
        // The owner selects: it may first ask about an edit on the screen shown, and keep it.
        connect(icon, &QAbstractButton::clicked, this, [this, screen] { emit selectionRequested(screen); });
        column->addWidget(icon, 0, Qt::AlignHCenter);
        icons_.push_back(icon);
    }
    column->addStretch(1);
}

void IconRail::setSelection(StudioScreen screen)
{
    if (screen == selection_)
        return;
    selection_ = screen;
    for (RailIcon* icon : icons_)
        icon->setSelected(icon->screen() == screen);
    // The focus stays on the rail, but the name has done its work: it would stand over the new screen.
    hideTip();
    update();
}

void IconRail::focusNeighbour(const RailIcon* from, int step)
{
    const auto at = std::find(icons_.begin(), icons_.end(), from);
    if (at == icons_.end())
        return;
    const auto index = (at - icons_.begin()) + step;
    if (index >= 0 && index < static_cast<std::ptrdiff_t>(icons_.size()))
        icons_[static_cast<std::size_t>(index)]->setFocus(step > 0 ? Qt::TabFocusReason : Qt::BacktabFocusReason);
}

bool IconRail::focusNextPrevChild(bool next)
{
    // An icon the arrows or the pointer focused is no stop of the Tab chain: Tab and Shift+Tab leave the rail from
    // it as from the selected icon, the rail's one stop, and never pass through the other icons.
    QWidget* focus = window()->focusWidget();
    RailIcon* stop = icon(selection_);
    if (!focus || !isAncestorOf(focus) || focus == stop)
        return QWidget::focusNextPrevChild(next);
    for (QWidget* w = next ? stop->nextInFocusChain() : stop->previousInFocusChain(); w != stop;
         w = next ? w->nextInFocusChain() : w->previousInFocusChain()) {
        if (w->window() == window() && !isAncestorOf(w) && isTabStop(w)) {
            w->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return true;
        }
    }
    return false;
}

void IconRail::showTip(const RailIcon* icon)
{
    if (!tip_)
        tip_ = new RailTip(this);
    tip_->setText(icon->toolTip());
    tip_->adjustSize();
    // Right of the icon, level with it, as a tooltip under the pointer stands beside what it names.
    tip_->move(icon->mapToGlobal(QPoint(icon->width() + 6, (icon->height() - tip_->height()) / 2)));
    tip_->show();
    tip_->raise();
}

void IconRail::hideTip()
{
    if (tip_)
        tip_->hide();
}

QString IconRail::shownTip() const
{
    return tip_ && tip_->isVisible() ? tip_->text() : QString();
}

RailIcon* IconRail::icon(StudioScreen screen) const
{
    return icons_[static_cast<std::size_t>(screen)];
}

QRect IconRail::markRect(StudioScreen screen) const
{
    const RailIcon* target = icon(screen);
    const QRect geometry = target->geometry();
    return {geometry.left() - kMarkShift, geometry.center().y() - kMarkHeight / 2 + 1, kMarkWidth, kMarkHeight};
}

double IconRail::markOpacity(StudioScreen screen) const
{
    return screen == selection_ ? 1.0 : 0.0;
}

void IconRail::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), StudioPalette::surface1.on(this));
    painter.setRenderHint(QPainter::Antialiasing);
    // The marks sit outside the icons' own frames, so the rail draws them; only the selected one shows.
    const QRectF mark = markRect(selection_);
    QPainterPath capsule;
    capsule.addRoundedRect(mark, kMarkWidth / 2.0, kMarkWidth / 2.0);
    painter.fillPath(capsule, StudioPalette::accent.on(this));
}

} // namespace parlane
