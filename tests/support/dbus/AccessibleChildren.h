#pragma once
// The children an accessible object's GetChildren answer lists (org.a11y.atspi.Accessible, a(so)): each one's
// connection and path; none where it is no answer.

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QString>

#include <utility>
#include <vector>

namespace parlane::testing {

inline std::vector<std::pair<QString, QString>> accessibleChildrenIn(const QDBusMessage& reply)
{
    std::vector<std::pair<QString, QString>> children;
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return children;
    const auto list = reply.arguments().at(0).value<QDBusArgument>();
    list.beginArray();
    while (!list.atEnd()) {
        QString owner;
        QDBusObjectPath child;
        list.beginStructure();
        list >> owner >> child;
        list.endStructure();
        children.emplace_back(owner, child.path());
    }
    list.endArray();
    return children;
}

} // namespace parlane::testing
