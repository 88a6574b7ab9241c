#include "kit/Announcer.h"

#include "kit/AccessibleFactory.h"
#include "kit/KitAccessible.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <utility>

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
    // What was said in this turn of the event loop, told at its end as one: a reader reads the notification's name
    // when it gets to it, so each showing told on the way would read the last name told, once for each.
    QStringList turn_;
    bool due_ = false;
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
    installAccessibleFactory(voiceAccessibility);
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
    if (isPlace) {
        voice->place_ = message;
        voice->turn_.clear();
    } else if (!voice->turn_.contains(message)) {
        voice->turn_ << message;
    }
    if (std::exchange(voice->due_, true))
        return;
    QTimer::singleShot(0, voice, [voice] {
        voice->due_ = false;
        QStringList said = std::exchange(voice->turn_, {});
        if (!voice->place_.isEmpty() && !said.contains(voice->place_))
            said.prepend(voice->place_);
        if (said.isEmpty() || !QAccessible::isActive())
            return;
        KitAccessible::setName(voice, said.join(u'\n'));
        // The same message again is said again: what tells the bus is the showing, not the name.
        QAccessibleEvent shown(voice, QAccessible::ObjectShow);
        QAccessible::updateAccessibility(&shown);
    });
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
