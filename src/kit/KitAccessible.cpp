#include "kit/KitAccessible.h"

#include "kit/AccessibleFactory.h"
#include "kit/KitText.h"

#include <QAccessibleWidget>
#include <QComboBox>
#include <QLabel>
#include <QVariant>
#include <QWidget>

namespace parlane::KitAccessible {
namespace {

constexpr const char* kRole = "parlaneAccessibleRole";

// A button's press, kept on the button for its accessible interface.
class Press : public QObject {
public:
    Press(QWidget* button, std::function<void()> press) : QObject(button), press_(std::move(press)) {}
    void run() const
    {
        if (press_)
            press_();
    }

    // The press kept on `button`, if any.
    static Press* of(const QWidget* button)
    {
        for (QObject* child : button->children())
            if (auto* press = dynamic_cast<Press*>(child))
                return press;
        return nullptr;
    }

private:
    std::function<void()> press_;
};

// The face of a plain widget that paints a control: its role is read from the widget when asked, so that setting
// another one makes nothing again.
class PaintedControl : public QAccessibleWidget {
public:
    explicit PaintedControl(QWidget* widget) : QAccessibleWidget(widget) {}

    QAccessible::Role role() const override
    {
        const QWidget* shown = widget();
        const QVariant role = shown ? shown->property(kRole) : QVariant();
        return role.isValid() ? static_cast<QAccessible::Role>(role.toInt()) : QAccessibleWidget::role();
    }

    QStringList actionNames() const override
    {
        QStringList names = QAccessibleWidget::actionNames();
        if (press() && widget()->isEnabled())
            names.prepend(pressAction());
        return names;
    }

    void doAction(const QString& name) override
    {
        if (name != pressAction()) {
            QAccessibleWidget::doAction(name);
            return;
        }
        if (const Press* p = press(); p && widget()->isEnabled())
            p->run();
    }

private:
    const Press* press() const { return Press::of(widget()); }
};

QAccessibleInterface* paintedControls(const QString&, QObject* object)
{
    if (!object || !object->isWidgetType())
        return nullptr;
    if (!object->property(kRole).isValid())
        return nullptr;
    return new PaintedControl(static_cast<QWidget*>(object));
}

bool endsASentence(const QString& text)
{
    static const QString marks = QStringLiteral(".!?:\u2026\u201D\u2019\"");
    return !text.isEmpty() && marks.contains(text.back());
}

} // namespace

void setRole(QWidget* widget, QAccessible::Role role)
{
    installAccessibleFactory(paintedControls);
    widget->setProperty(kRole, static_cast<int>(role));
}

void setPress(QWidget* widget, std::function<void()> press)
{
    setRole(widget, QAccessible::Button);
    delete Press::of(widget);
    new Press(widget, std::move(press));
}

void setName(QWidget* widget, const QString& name)
{
    if (widget->accessibleName() != name)
        widget->setAccessibleName(name);
}

void setDescription(QWidget* widget, const QString& description)
{
    if (widget->accessibleDescription() != description)
        widget->setAccessibleDescription(description);
}

QString spoken(const QString& caption)
{
    bool letters = false;
    for (const QChar c : caption) {
        if (c.isLower())
            return caption;
        letters = letters || c.isLetter();
    }
    if (!letters)
        return caption;
    QString out = caption.toLower();
    out[0] = out[0].toUpper();
    return out;
}

void nameBy(QWidget* control, KitText* text)
{
    // Qt names a combo box by its value on Linux and takes its label from a label beside it whose buddy it is,
    // as the desktop's toolkits relate a label to its control: the label is there for that relation, not shown.
    // Orca 43 then says the label and never the value (it looks for a selected child Qt does not give), so the
    // label says both, "Engine, App default", and follows the value.
    auto* combo = qobject_cast<QComboBox*>(control);
    QLabel* buddy = nullptr;
    if (combo && control->parentWidget()) {
        buddy = new QLabel(control->parentWidget());
        buddy->setTextFormat(Qt::PlainText);
        buddy->setBuddy(control);
        buddy->hide();
    }
    const auto follow = [control, text, combo, buddy] {
        QString name = spoken(text->text());
        if (combo && !combo->currentText().isEmpty())
            name += QStringLiteral(", ") + combo->currentText();
        setName(control, name);
        if (buddy) // a lone "&" would be a mnemonic
            buddy->setText(QString(name).replace(u'&', QStringLiteral("&&")));
    };
    follow();
    QObject::connect(text, &KitText::textChanged, control, follow);
    if (combo)
        QObject::connect(combo, &QComboBox::currentTextChanged, control, follow);
}

void describeBy(QWidget* control, KitText* text)
{
    const auto follow = [control, text] { setDescription(control, text->text()); };
    follow();
    QObject::connect(text, &KitText::textChanged, control, follow);
}

QString sentences(const QStringList& texts)
{
    QStringList out;
    for (const QString& text : texts) {
        const QString trimmed = text.trimmed();
        if (trimmed.isEmpty())
            continue;
        out << (endsASentence(trimmed) ? trimmed : trimmed + u'.');
    }
    return out.join(u' ');
}

} // namespace parlane::KitAccessible
