#include "kit/Announcer.h"

#include <QAccessible>
#include <QAccessibleWidget>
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
    }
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

void Announcer::say(QWidget* from, const QString& message)
{
    // Nobody listens: nothing to make.
    if (!from || message.isEmpty() || !QAccessible::isActive())
        return;
    static const bool installed = (QAccessible::installFactory(voiceAccessibility), true);
    (void)installed;
    QWidget* voice = voiceOf(from);
    if (!voice)
        voice = new Voice(from->window());
    voice->setAccessibleName(message);
    // The same message again is said again: what tells the bus is the showing, not the name.
    QAccessibleEvent shown(voice, QAccessible::ObjectShow);
    QAccessible::updateAccessibility(&shown);
}

} // namespace parlane

#include "Announcer.moc"
