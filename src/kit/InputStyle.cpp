#include "kit/InputStyle.h"

#include "kit/ApplicationStyle.h"
#include "kit/FocusRing.h"
#include "kit/KitPainting.h"
#include "kit/MenuItemAccessible.h"
#include "kit/StudioPalette.h"
#include "kit/ButtonKeys.h"
#include "kit/Symbols.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QChildEvent>
#include <QEvent>
#include <QFontMetricsF>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QProxyStyle>
#include <QPushButton>
#include <QStyleOption>
#include <QWidget>

namespace parlane {
namespace {

// Keeps a widget's palette on the tokens for the appearance it draws in, checked before each paint.
class PaletteTint : public QObject {
public:
    explicit PaletteTint(QWidget* widget) : QObject(widget), widget_(widget) {}

    void apply()
    {
        const Appearance appearance = StudioAppearance::of(widget_);
        if (applied_ && *applied_ == appearance)
            return;
        applied_ = appearance;
        QPalette palette = widget_->palette();
        fill(palette, appearance);
        widget_->setPalette(palette);
        decorate(widget_, appearance);
    }

    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint || event->type() == QEvent::Show || event->type() == QEvent::ParentChange)
            apply();
        return false;
    }

protected:
    virtual void fill(QPalette& palette, Appearance appearance) const = 0;
    // What else follows the appearance.
    virtual void decorate(QWidget*, Appearance) const {}

private:
    QWidget* widget_;
    std::optional<Appearance> applied_;
};

class InputTint : public PaletteTint {
public:
    InputTint(QWidget* input, ColorToken text, ColorToken placeholder)
        : PaletteTint(input), text_(text), placeholder_(placeholder)
    {
    }

protected:
    void fill(QPalette& palette, Appearance appearance) const override
    {
        for (auto group : {QPalette::Active, QPalette::Inactive}) {
            palette.setColor(group, QPalette::Text, text_.resolve(appearance));
            palette.setColor(group, QPalette::PlaceholderText, placeholder_.resolve(appearance));
        }
        palette.setColor(QPalette::Disabled, QPalette::Text, placeholder_.resolve(appearance));
        palette.setColor(QPalette::Base, Qt::transparent);
        palette.setColor(QPalette::Window, Qt::transparent);
        palette.setColor(QPalette::Highlight, StudioPalette::accent.resolve(appearance));
        palette.setColor(QPalette::HighlightedText, StudioPalette::onAccent.resolve(appearance));
    }

private:
    ColorToken text_;
    ColorToken placeholder_;
};

// Qt's stock alert icons are small bitmaps drawn for a light window: an alert shows the kit's symbol instead, drawn
// smooth in the appearance's colour, in the same square.
struct AlertSymbol {
    QString name;
    ColorToken color;
};

std::optional<AlertSymbol> alertSymbol(QMessageBox::Icon icon)
{
    switch (icon) {
    case QMessageBox::Warning: return AlertSymbol{"exclamationmark.triangle.fill", StudioPalette::warning};
    case QMessageBox::Critical: return AlertSymbol{"exclamationmark.circle", StudioPalette::danger};
    case QMessageBox::Information: return AlertSymbol{"info.circle", StudioPalette::accent};
    case QMessageBox::Question: return AlertSymbol{"questionmark.circle", StudioPalette::accent};
    case QMessageBox::NoIcon: break;
    }
    return std::nullopt;
}

void drawAlertSymbol(QMessageBox* box, Appearance appearance)
{
    const auto symbol = alertSymbol(box->icon());
    auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgboxex_icon_label"));
    if (!symbol || !label)
        return;
    const int size = box->style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, box);
    const double ratio = box->devicePixelRatioF();
    QPixmap pixmap = QPixmap::fromImage(
        Symbols::image(symbol->name, symbol->color.resolve(appearance), size, SymbolWeight::regular, ratio));
    pixmap.setDevicePixelRatio(ratio);
    label->setPixmap(pixmap);
}

// A dialog's whole palette: window, text, buttons and fields.
class DialogTint : public PaletteTint {
public:
    using PaletteTint::PaletteTint;

protected:
    void decorate(QWidget* widget, Appearance a) const override
    {
        if (auto* box = qobject_cast<QMessageBox*>(widget))
            drawAlertSymbol(box, a);
    }

    void fill(QPalette& palette, Appearance a) const override
    {
        palette.setColor(QPalette::Window, StudioPalette::surface5.resolve(a));
        palette.setColor(QPalette::WindowText, StudioPalette::ink2.resolve(a));
        palette.setColor(QPalette::Text, StudioPalette::ink2.resolve(a));
        palette.setColor(QPalette::Base, StudioPalette::surface8.resolve(a));
        palette.setColor(QPalette::Button, StudioPalette::surface12.resolve(a));
        palette.setColor(QPalette::ButtonText, StudioPalette::ink2.resolve(a));
        palette.setColor(QPalette::Light, StudioPalette::surface13.resolve(a));
        palette.setColor(QPalette::Midlight, StudioPalette::surface12.resolve(a));
        palette.setColor(QPalette::Mid, StudioPalette::line3.resolve(a));
        palette.setColor(QPalette::Dark, StudioPalette::line3.resolve(a));
        palette.setColor(QPalette::Shadow, StudioPalette::line1.resolve(a));
        palette.setColor(QPalette::Highlight, StudioPalette::accent.resolve(a));
        palette.setColor(QPalette::HighlightedText, StudioPalette::onAccent.resolve(a));
        // What cannot be chosen now (a menu item, a button) is drawn dimmed.
        for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
            palette.setColor(QPalette::Disabled, role, StudioPalette::ink6.resolve(a));
    }
};

class DangerTint : public PaletteTint {
public:
    using PaletteTint::PaletteTint;

protected:
    void fill(QPalette& palette, Appearance a) const override
    {
        palette.setColor(QPalette::ButtonText, StudioPalette::danger.resolve(a));
    }
};

// Return and Enter press the button that has the focus in the dialog (a destructive one too, which is never the
// default), and the default button only when the focus is on no button. A focused push button that presses itself
// never lets the key reach here.
class ReturnPressesFocusedButton final : public QObject {
public:
    using QObject::QObject;

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        if (!isReturnKey(static_cast<QKeyEvent*>(event)))
            return false;
        auto* dialog = static_cast<QWidget*>(watched);
        auto* button = qobject_cast<QAbstractButton*>(QApplication::focusWidget());
        // A segment is a choice, not a button to press (a switch takes Return itself).
        if (!button || button->isCheckable() || !dialog->isAncestorOf(button) || !button->isVisible())
            return false;
        if (button->isEnabled())
            button->click();
        return true;
    }
};

// An alert's buttons face as the kit's buttons do, so that the default button (the accent face, as a prominent
// button) and the focused one (the kit's ring round it) are told apart in both appearances: Qt's style marks both
// with a shade of its outline, and lets the focus carry the default with it.
class AlertButtonStyle final : public QProxyStyle {
public:
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override
    {
        const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
        if (element != CE_PushButton || !button || !widget) {
            QProxyStyle::drawControl(element, option, painter, widget);
            return;
        }
        const bool enabled = option->state & State_Enabled;
        const bool isDefault = enabled && (button->features & QStyleOptionButton::DefaultButton);
        const bool hover = enabled && (option->state & State_MouseOver);
        ColorToken fill = hover ? StudioPalette::surface13 : StudioPalette::surface12;
        ColorToken outline = StudioPalette::line3;
        QColor text = option->palette.color(enabled ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText);
        // The alert settles its default as it shows: its ring follows the face as it is painted.
        FocusRing::setFilled(const_cast<QWidget*>(widget), isDefault);
        if (isDefault) {
            fill = StudioPalette::accent;
            outline = StudioPalette::accent;
            text = StudioPalette::onAccent.on(widget);
        }
        painter->save();
        paintOutlined(*painter, QRectF(option->rect), kAlertButtonRadius, fill.on(widget), outline.on(widget));
        QFont font = widget->font();
        font.setWeight(isDefault ? QFont::DemiBold : QFont::Normal);
        painter->setFont(font);
        painter->setPen(text);
        painter->drawText(option->rect, Qt::AlignCenter | Qt::TextShowMnemonic, button->text);
        painter->restore();
    }

    static constexpr double kAlertButtonRadius = 6;
};

// Dresses an alert's buttons as it shows, once they are all there.
class AlertButtons final : public QObject {
public:
    using QObject::QObject;

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Show)
            return false;
        for (QPushButton* button : static_cast<QWidget*>(watched)->findChildren<QPushButton*>()) {
            if (button->style() == applicationStyle<AlertButtonStyle>())
                continue;
            button->setStyle(applicationStyle<AlertButtonStyle>());
            button->setAttribute(Qt::WA_Hover);
            // The default stays where the alert put it while the focus moves; Return presses the focused one.
            button->setAutoDefault(false);
            FocusRing::attach(button, AlertButtonStyle::kAlertButtonRadius);
        }
        return false;
    }
};

// A menu's edge in the kit's strongest line: the desktop style draws it darker than the menu, which vanishes where a
// dark menu opens over the dark studio.
class MenuEdgeStyle final : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returned) const override
    {
        // The keys stop at a greyed item too, so that one reading the menu by ear hears it is there and unavailable,
        // as one reading it by sight does; choosing it does nothing.
        if (hint == SH_Menu_AllowActiveAndDisabled)
            return 1;
        return QProxyStyle::styleHint(hint, option, widget, returned);
    }

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override
    {
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        if (element != PE_PanelMenu || !widget)
            return;
        painter->save();
        painter->setPen(StudioPalette::line4.on(widget));
        painter->setBrush(Qt::NoBrush);
        painter->drawRect(option->rect.adjusted(0, 0, -1, -1));
        painter->restore();
    }
};

// Styles each menu a text widget makes of its own as it is polished, before it shows.
class OwnMenuTint final : public QObject {
public:
    using QObject::QObject;

    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() != QEvent::ChildPolished)
            return false;
        auto* menu = qobject_cast<QMenu*>(static_cast<QChildEvent*>(event)->child());
        if (menu && !menu->property(kStyled).toBool()) {
            menu->setProperty(kStyled, true);
            styleMenu(menu);
        }
        return false;
    }

private:
    static constexpr const char* kStyled = "parlane.menuStyled";
};

} // namespace

void styleOwnMenus(QWidget* text)
{
    auto* tint = new OwnMenuTint(text);
    text->installEventFilter(tint);
    if (auto* area = qobject_cast<QAbstractScrollArea*>(text))
        area->viewport()->installEventFilter(tint);
}

void styleInput(QWidget* input, FontToken font, ColorToken text, ColorToken placeholder)
{
    input->setFont(font.font());
    if (auto* line = qobject_cast<QLineEdit*>(input))
        line->setFrame(false);
    if (auto* frame = qobject_cast<QFrame*>(input))
        frame->setFrameShape(QFrame::NoFrame);
    auto* tint = new InputTint(input, text, placeholder);
    input->installEventFilter(tint);
    // A scroll area paints in its viewport.
    if (auto* area = qobject_cast<QAbstractScrollArea*>(input)) {
        area->viewport()->setAutoFillBackground(false);
        area->viewport()->installEventFilter(tint);
    }
    tint->apply();
    styleOwnMenus(input);
    FocusRing::attach(input, 0);
}

void styleDialog(QWidget* dialog)
{
    dialog->setFont(StudioFont::system12.font());
    auto* tint = new DialogTint(dialog);
    dialog->installEventFilter(tint);
    tint->apply();
    dialog->installEventFilter(new ReturnPressesFocusedButton(dialog));
    if (qobject_cast<QMessageBox*>(dialog))
        dialog->installEventFilter(new AlertButtons(dialog));
}

void styleMenu(QWidget* menu)
{
    MenuItemAccessible::install();
    if (auto* popup = qobject_cast<QMenu*>(menu)) {
        popup->setStyle(applicationStyle<MenuEdgeStyle>());
        // A reader entering the menu says its title, as the menu bar shows it.
        if (popup->accessibleName().isEmpty() && !popup->title().isEmpty())
            popup->setAccessibleName(MenuItemAccessible::withoutMnemonic(popup->title()));
    }
    auto* tint = new DialogTint(menu);
    menu->installEventFilter(tint);
    tint->apply();
}

void styleDestructiveButton(QWidget* button)
{
    auto* tint = new DangerTint(button);
    button->installEventFilter(tint);
    tint->apply();
}

namespace {

bool fits(const QLineEdit* field)
{
    // QLineEdit keeps 2 clear on each side of its text, inside its frame.
    const QMargins margins = field->textMargins();
    const double room = field->contentsRect().width() - margins.left() - margins.right() - 6;
    return QFontMetricsF(field->font()).horizontalAdvance(field->text()) <= room;
}

void showStartUnlessEdited(QLineEdit* field)
{
    if (!field->hasFocus() && !fits(field))
        field->setCursorPosition(0);
}

// Brings a long text back to its start when the field is laid out anew or left.
class StartInView final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // A field being destroyed is told of its focus leaving once it is no longer a line edit.
        if (event->type() == QEvent::Resize || event->type() == QEvent::FocusOut)
            if (auto* field = qobject_cast<QLineEdit*>(watched))
                showStartUnlessEdited(field);
        return false;
    }
};

} // namespace

void keepStartInView(QLineEdit* field)
{
    field->installEventFilter(new StartInView(field));
}

void setFieldText(QLineEdit* field, const QString& text)
{
    if (field->text() == text)
        return;
    field->setText(text);
    showStartUnlessEdited(field);
}

} // namespace parlane
