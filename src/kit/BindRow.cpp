#include "kit/BindRow.h"

#include "kit/Announcer.h"
#include "kit/FocusRing.h"
#include "kit/KitAccessible.h"
#include "kit/KitText.h"
#include "kit/ButtonKeys.h"
#include "kit/StudioFont.h"
#include "kit/StudioPalette.h"
#include "kit/Symbols.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace parlane {

namespace {
constexpr double kClearSymbolSize = 12;
constexpr double kRowFocusRadius = 6;
const QString kPressKeys = QStringLiteral("Press keys\u2026");
const QString kNoChord = QStringLiteral("no shortcut");

// Space, Return and Enter press a focused part of a row as a click does. It acts on the release, as buttons do:
// a held key repeats its press, and a press that comes after the row started recording would be recorded.
bool isActivation(const QKeyEvent* event)
{
    return (event->key() == Qt::Key_Space && event->modifiers() == Qt::NoModifier) || isReturnKey(event);
}

// Whether the event is an activation key's press; it is then taken, and `down` remembers it.
bool activationPressed(QKeyEvent* event, bool& down)
{
    if (!isActivation(event))
        return false;
    if (!event->isAutoRepeat())
        down = true;
    event->accept();
    return true;
}

// Whether the event is the release that completes an activation key's press.
bool activationReleased(QKeyEvent* event, bool& down)
{
    if (!isActivation(event) || event->isAutoRepeat() || !down)
        return false;
    down = false;
    event->accept();
    return true;
}
} // namespace

// ---- BindCap

BindCap::BindCap(const QString& text, QWidget* parent)
    : OutlinedText(text, lookFor(false, false), parent), capText_(text)
{
}

OutlinedText::Look BindCap::lookFor(bool capturing, bool highlighted, bool heldElsewhere)
{
    const bool held = heldElsewhere && !capturing;
    const ColorToken ink = capturing ? StudioPalette::accentText
        : held                       ? StudioPalette::warning
        : highlighted                ? StudioPalette::ink1
                                     : StudioPalette::ink2;
    const ColorToken outline = capturing || highlighted ? StudioPalette::accent
        : held                                          ? StudioPalette::warning
                                                        : StudioPalette::line3;
    QFont font = StudioFont::mono11.font();
    font.setStrikeOut(held);
    return {font, 8, 4, 5, ink, StudioPalette::surface11, outline};
}

QSize BindCap::sizeHint() const
{
    const QSize size = OutlinedText::sizeHint();
    return {std::max(size.width(), kMinimumWidth), size.height()};
}

void BindCap::setCapText(const QString& text)
{
    capText_ = text;
    restyle();
}

void BindCap::setCapturing(bool capturing)
{
    if (capturing_ == capturing)
        return;
    capturing_ = capturing;
    restyle();
}

void BindCap::setHighlighted(bool highlighted)
{
    if (highlighted_ == highlighted)
        return;
    highlighted_ = highlighted;
    restyle();
}

void BindCap::setHeldElsewhere(bool held)
{
    if (heldElsewhere_ == held)
        return;
    heldElsewhere_ = held;
    restyle();
}

void BindCap::restyle()
{
    setText(capturing_ ? kPressKeys : capText_);
    setLook(lookFor(capturing_, highlighted_, heldElsewhere_));
}

// ---- ClearButton

ClearButton::ClearButton(std::function<void()> action, QWidget* parent)
    : WithHover<QWidget>(parent), action_(std::move(action))
{
    KitAccessible::setPress(this, [this] { press(); });
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setToolTip("Clear this shortcut");
    setAccessibleName("Clear shortcut");
    setFocusPolicy(Qt::TabFocus);
    FocusRing::attach(this, kClearSymbolSize / 2);
}

void ClearButton::press()
{
    if (shown_ && action_)
        action_();
}

void ClearButton::setShown(bool shown)
{
    if (shown_ == shown)
        return;
    shown_ = shown;
    // Invisible, not hidden: the cap keeps its place. Disabled, it is no Tab stop either.
    setEnabled(shown);
    update();
}

QSize ClearButton::sizeHint() const
{
    const int side = static_cast<int>(std::ceil(kClearSymbolSize));
    return {side, side};
}

void ClearButton::paintEvent(QPaintEvent*)
{
    if (!shown_)
        return;
    const ColorToken color = hovering_ ? StudioPalette::ink3 : StudioPalette::ink6;
    const QImage image =
        Symbols::image("xmark.circle", color.on(this), kClearSymbolSize, SymbolWeight::regular, devicePixelRatioF());
    QPainter painter(this);
    const QSizeF logical = QSizeF(image.size()) / image.devicePixelRatio();
    painter.drawImage(QRectF(QPointF((width() - logical.width()) / 2, (height() - logical.height()) / 2), logical),
                      image);
}

void ClearButton::keyPressEvent(QKeyEvent* event)
{
    if (!activationPressed(event, keyDown_))
        WithHover<QWidget>::keyPressEvent(event);
}

void ClearButton::keyReleaseEvent(QKeyEvent* event)
{
    if (!activationReleased(event, keyDown_)) {
        WithHover<QWidget>::keyReleaseEvent(event);
        return;
    }
    press();
}

void ClearButton::mousePressEvent(QMouseEvent* event)
{
    // Taken here, so the row under the mark never sees the click.
    event->setAccepted(event->button() == Qt::LeftButton);
}

void ClearButton::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint()))
        return;
    event->accept();
    press();
}

// ---- BindRow

// A part of the row that takes its clicks: the button always, the refusal line when its sentence invites the
// click. Each has the surface7 fill while the row is hovered or recording, the tooltip and the click.
class BindRow::Part : public WithHover<QWidget> {
public:
    Part(BindRow& row, bool isButton) : WithHover<QWidget>(&row), row_(row), isButton_(isButton)
    {
        // The button is the row's one Tab stop; the sentence, clickable or not, is reached through it, and the ring
        // goes round it too: a refused chord's reason belongs to the focused row, and shows with it.
        if (isButton_) {
            KitAccessible::setPress(this, [this] {
                if (!row_.content_.isCapturing)
                    row_.rebind();
            });
            setFocusPolicy(Qt::TabFocus);
            FocusRing::attach(this, kRowFocusRadius, &row);
        }
    }

    bool isHovering() const { return hovering_ && takesClicks(); }
    bool takesClicks() const { return isButton_ || row_.content_.refusalRebinds; }

protected:
    void enterEvent(QEnterEvent* event) override
    {
        WithHover<QWidget>::enterEvent(event);
        row_.render();
    }
    void leaveEvent(QEvent* event) override
    {
        WithHover<QWidget>::leaveEvent(event);
        row_.render();
    }
    void paintEvent(QPaintEvent*) override
    {
        if (!takesClicks() || (!row_.isHovering() && !row_.content_.isCapturing))
            return;
        QPainter painter(this);
        painter.fillRect(rect(), StudioPalette::surface7.on(this));
    }
    void mousePressEvent(QMouseEvent* event) override
    {
        event->setAccepted(takesClicks() && event->button() == Qt::LeftButton);
    }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        if (!takesClicks() || event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint()))
            return;
        row_.rebind();
    }
    void keyPressEvent(QKeyEvent* event) override
    {
        if (!activationPressed(event, keyDown_))
            WithHover<QWidget>::keyPressEvent(event);
    }
    void keyReleaseEvent(QKeyEvent* event) override
    {
        if (!activationReleased(event, keyDown_)) {
            WithHover<QWidget>::keyReleaseEvent(event);
            return;
        }
        if (!row_.content_.isCapturing)
            row_.rebind();
    }

private:
    BindRow& row_;
    bool isButton_;
    bool keyDown_ = false;
};

BindRow::BindRow(Content content, std::function<void()> onRebind, std::function<void()> onClear, QWidget* parent)
    : QWidget(parent), content_(std::move(content)), onRebind_(std::move(onRebind))
{
    // As tall as its texts: a taller place leaves room below the row, not inside it.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    button_ = new Part(*this, true);
    // Named, so that a row made anew finds in itself the heir of the focus on this one (FocusHeir::byName).
    button_->setObjectName("bindButton");
    auto* label = new QHBoxLayout(button_);
    label->setContentsMargins(13, 11, 13, 11);
    label->setSpacing(18);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* title = new KitText(content_.title, StudioFont::medium12_5, StudioPalette::ink2);
    title->setObjectName("bindTitle");
    texts->addWidget(title);
    if (content_.detail) {
        auto* detail = new KitText(*content_.detail, StudioFont::system11_5, StudioPalette::ink5);
        detail->setObjectName("bindDetail");
        detail->setWrapping(true);
        texts->addWidget(detail);
    }
    label->addLayout(texts, 1);
    label->addStretch(0);

    auto* trailing = new QHBoxLayout;
    trailing->setSpacing(9);
    cap_ = new BindCap(content_.cap);
    trailing->addWidget(cap_, 0, Qt::AlignVCenter);
    if (onClear) {
        clear_ = new ClearButton(std::move(onClear));
        // The mark's name is its own; the bind it clears is its description.
        clear_->setAccessibleDescription(content_.title);
        trailing->addWidget(clear_, 0, Qt::AlignVCenter);
    }
    label->addLayout(trailing);
    outer->addWidget(button_);

    // Outside the button: a click on the sentence rebinds only when the sentence asks for one.
    refusalLine_ = new Part(*this, false);
    auto* line = new QVBoxLayout(refusalLine_);
    line->setContentsMargins(13, 0, 13, 11);
    refusal_ = new KitText({}, StudioFont::system11_5, StudioPalette::danger);
    refusal_->setObjectName("bindRefusal");
    refusal_->setWrapping(true);
    line->addWidget(refusal_);
    outer->addWidget(refusalLine_);
    render();
}

QWidget* BindRow::button() const
{
    return button_;
}

QWidget* BindRow::refusalLine() const
{
    return refusalLine_;
}

bool BindRow::isHovering() const
{
    return button_->isHovering() || refusalLine_->isHovering();
}

void BindRow::rebind()
{
    // The owner may rebuild the rows from here: nothing of this row is touched afterwards.
    const auto rebind = onRebind_;
    if (rebind)
        rebind();
}

void BindRow::setCap(const QString& cap)
{
    content_.cap = cap;
    render();
}

void BindRow::setCapturing(bool capturing)
{
    const bool changed = content_.isCapturing != capturing;
    content_.isCapturing = capturing;
    render();
    // A row going out of sight (its screen left) has nothing to say. While a parent hides, its children are still
    // "visible": what counts is whether one of them was hidden.
    const bool inSight = window()->isVisible() && isVisibleTo(window());
    if (!changed || !inSight)
        return;
    if (capturing)
        Announcer::say(button_, kRecordingTip);
    else
        sayName();
}

void BindRow::sayName()
{
    QString said = button_->accessibleName();
    if (content_.refusal && !content_.refusal->isEmpty())
        said += u'\n' + *content_.refusal;
    Announcer::say(button_, said);
}

void BindRow::setRefusal(const std::optional<QString>& refusal, bool rebinds)
{
    content_.refusal = refusal;
    content_.refusalRebinds = rebinds;
    render();
}

void BindRow::setHeldElsewhere(bool held)
{
    content_.isHeldElsewhere = held;
    render();
}

void BindRow::render()
{
    cap_->setCapText(content_.cap);
    cap_->setHeldElsewhere(content_.isHeldElsewhere && !content_.cap.isEmpty());
    cap_->setCapturing(content_.isCapturing);
    cap_->setHighlighted(isHovering());
    if (clear_)
        clear_->setShown(!content_.cap.isEmpty());
    button_->setToolTip(content_.isCapturing ? kRecordingTip : kRebindTip);
    // The row is a button named by its bind and the chord the cap shows; the detail, a refusal and the tooltip
    // describe it.
    const QString chord = content_.isCapturing ? kPressKeys : content_.cap.isEmpty() ? kNoChord : content_.cap;
    KitAccessible::setName(button_, content_.title + QStringLiteral(", ") + chord);
    KitAccessible::setDescription(button_, KitAccessible::sentences(
        {content_.detail.value_or(QString()), content_.refusal.value_or(QString()), button_->toolTip()}));
    refusal_->setText(content_.refusal.value_or(QString()));
    refusalLine_->setVisible(content_.refusal.has_value());
    refusalLine_->setToolTip(content_.refusalRebinds ? button_->toolTip() : QString());
    button_->update();
    refusalLine_->update();
}

} // namespace parlane
