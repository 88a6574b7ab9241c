#pragma once
// The desktop's accessibility bus launcher (org.a11y.Bus at /org/a11y/bus) on a test's own session bus: its switch
// (org.a11y.Status IsEnabled and ScreenReaderEnabled) and the address it gives (GetAddress), which it counts by the
// asking process; or, hung, nothing at all. It answers on the main thread, while the test's loop turns (waitUntil).
//
//     LauncherStandIn launcher(session.address(), accessibility.address());
//     launcher.screenReaderEnabled = true;      // as it is at the start
//     launcher.turn("ScreenReaderEnabled", true); // later, told to whoever listens, as the launcher does

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QStringList>
#include <QVariantMap>

#include <map>
#include <string>

namespace parlane::testing {

class LauncherStandIn final : public QDBusVirtualObject {
public:
    LauncherStandIn(const std::string& sessionBus, std::string address)
        : address(std::move(address)),
          connection_(QDBusConnection::connectToBus(QString::fromStdString(sessionBus), kConnectionName))
    {
        // The object first, as the launcher does: once the name is owned, the object answers.
        connection_.registerVirtualObject(QStringLiteral("/org/a11y/bus"), this);
        connection_.registerService(QStringLiteral("org.a11y.Bus"));
    }
    ~LauncherStandIn() override
    {
        connection_.unregisterObject(QStringLiteral("/org/a11y/bus"));
        QDBusConnection::disconnectFromBus(kConnectionName);
    }
    LauncherStandIn(const LauncherStandIn&) = delete;
    LauncherStandIn& operator=(const LauncherStandIn&) = delete;

    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        if (hung)
            return true; // taken, and never answered
        if (message.member() == QStringLiteral("GetAddress")) {
            ++asked[connection.interface()->servicePid(message.service()).value()];
            connection.send(message.createReply(QString::fromStdString(address)));
            return true;
        }
        if (message.member() == QStringLiteral("Get") && message.arguments().size() == 2 &&
            message.arguments().at(0).toString() == QStringLiteral("org.a11y.Status")) {
            const QString property = message.arguments().at(1).toString();
            if (property != QStringLiteral("IsEnabled") && property != QStringLiteral("ScreenReaderEnabled"))
                return false;
            const bool on = property == QStringLiteral("IsEnabled") ? isEnabled : screenReaderEnabled;
            connection.send(message.createReply(QVariant::fromValue(QDBusVariant(on))));
            return true;
        }
        return false;
    }

    // Turns the switch `property` (IsEnabled or ScreenReaderEnabled) and says so, as the launcher does when a screen
    // reader is switched on or off.
    void turn(const QString& property, bool on)
    {
        (property == QStringLiteral("IsEnabled") ? isEnabled : screenReaderEnabled) = on;
        QDBusMessage changed = QDBusMessage::createSignal(QStringLiteral("/org/a11y/bus"),
                                                          QStringLiteral("org.freedesktop.DBus.Properties"),
                                                          QStringLiteral("PropertiesChanged"));
        changed << QStringLiteral("org.a11y.Status") << QVariantMap{{property, on}} << QStringList{};
        connection_.send(changed);
    }

    // How many times each process asked for the address.
    int askedBy(unsigned pid) const
    {
        const auto found = asked.find(pid);
        return found == asked.end() ? 0 : found->second;
    }

    std::string address;
    bool isEnabled = false;
    bool screenReaderEnabled = false;
    bool hung = false; // a launcher that takes every call and answers none

private:
    static inline const QString kConnectionName = QStringLiteral("accessibility bus launcher");
    std::map<unsigned, int> asked;
    QDBusConnection connection_;
};

} // namespace parlane::testing
