#include "kit/Announcer.h"

#include "kit/KitAccessible.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QWidget>

namespace parlane {
namespace {

// Never on screen: it exists to be said.
class Voice : public QWidget {
    Q_OBJECT
public:
    explicit Voice(QWidget* window) : QWidget(window)
    {
        setObjectName(QStringLiteral("parlane.announcer"));
        setAttribute(Qt::WA_DontShowOnScreen);
        hide();
        if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance()))
            connect(app, &QApplication::focusChanged, this, [this] { place_.clear(); });
    }

    // Where one is, while the focus has not moved since it was said.
    QString place_;
};

QAccessibleInterface* voiceAccessibility(const QString&, QObject* object)
{
    if (auto* voice = qobject_cast<Voice*>(object))
        return new QAccessibleWidget(voice, QAccessible::Notification);
    return nullptr;
}

} // namespace

QWidget* Announcer::voiceOf(const QWidget* from)
{
    if (!from)
        return nullptr;
    return from->window()->findChild<Voice*>(QString(), Qt::FindDirectChildrenOnly);
}

namespace {

// The window's voice, made when first needed; null when nobody listens.
Voice* voiceFor(QWidget* from)
{
    if (!from || !QAccessible::isActive())
        return nullptr;
    static const bool installed = (QAccessible::installFactory(voiceAccessibility), true);
    (void)installed;
    if (auto* voice = static_cast<Voice*>(Announcer::voiceOf(from)))
        return voice;
    return new Voice(from->window());
}

// Says `message` in the window of `from`; a place it becomes the window's place as well.
void speak(QWidget* from, const QString& message, bool isPlace)
{
    Voice* voice = message.isEmpty() ? nullptr : voiceFor(from);
    if (!voice)
        return;
    if (isPlace)
        voice->place_ = message;
    const QString said =
        voice->place_.isEmpty() || message == voice->place_ ? message : voice->place_ + u'\n' + message;
    KitAccessible::setName(voice, said);
    // The same message again is said again: what tells the bus is the showing, not the name.
    QAccessibleEvent shown(voice, QAccessible::ObjectShow);
    QAccessible::updateAccessibility(&shown);
}

} // namespace

void Announcer::say(QWidget* from, const QString& message)
{
    speak(from, message, false);
}

void Announcer::sayPlace(QWidget* from, const QString& place)
{
    speak(from, place, true);
}

} // namespace parlane

#include "Announcer.moc"
