#pragma once
// What the relay's tests on a bus share: a stand-in for the toolkit's bridge, an answer awaited as the loop turns.

#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusVirtualObject>
#include <QStringList>
#include <QVariant>

#include <utility>
#include <vector>

namespace parlane::testing {

// Ends the test's connection of that name however the test ends, so that a later test does not get it again.
struct Disconnect {
    QString name;
    ~Disconnect() { QDBusConnection::disconnectFromBus(name); }
};

// The answer to `message` on `connection`, the test's loop turning meanwhile; `timeoutMs` as the caller gives it.
inline QDBusMessage answerTo(const QDBusConnection& connection, const QDBusMessage& message,
                             int timeoutMs = waitLimitMs)
{
    QDBusPendingCall pending = connection.asyncCall(message, timeoutMs);
    EXPECT_TRUE(waitUntil([&] { return pending.isFinished(); }, "the call's answer"));
    return pending.reply();
}

// The toolkit's bridge as Qt 6.4's is: it answers Text's GetText, what its objects offer (a table at /7, a text
// elsewhere) and their roles (tables at /6 to /9, texts elsewhere), and a call it has no answer for
// (ScrollSubstringTo, the selection) with an error. It answers on the main thread, while the test's loop turns.
class Bridge final : public QDBusVirtualObject {
public:
    static inline const QString kPath = QStringLiteral("/org/a11y/atspi/accessible");

    explicit Bridge(QDBusConnection connection) : connection_(std::move(connection))
    {
        EXPECT_TRUE(connection_.registerVirtualObject(kPath, this, QDBusConnection::SubPath));
    }
    ~Bridge() override { connection_.unregisterObject(kPath); }
    Bridge(const Bridge&) = delete;
    Bridge& operator=(const Bridge&) = delete;

    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection&) override
    {
        asked.push_back(message.member());
        if (message.member() == QStringLiteral("GetInterfaces")) {
            QStringList offered{"org.a11y.atspi.Accessible", "org.a11y.atspi.Component"};
            offered << (message.path().endsWith("/7") ? "org.a11y.atspi.Table" : "org.a11y.atspi.Text");
            connection_.send(message.createReply(QVariant(offered)));
            return true;
        }
        if (message.member() == QStringLiteral("GetRole") || message.member() == QStringLiteral("GetRoleName")) {
            const QString path = message.path();
            const bool table = path.size() > 2 && path.at(path.size() - 2) == u'/' && path.back() >= u'6' &&
                path.back() <= u'9';
            // AT-SPI's roles of a table and of a text.
            connection_.send(message.member() == QStringLiteral("GetRole")
                                 ? message.createReply(QVariant::fromValue(table ? 55u : 61u))
                                 : message.createReply(table ? QStringLiteral("table") : QStringLiteral("text")));
            return true;
        }
        if (message.member() != QStringLiteral("GetText"))
            return false;
        connection_.send(message.createReply(QStringLiteral("text")));
        return true;
    }

    std::vector<QString> asked;

private:
    QDBusConnection connection_;
};

inline QDBusMessage textCall(const QString& owner, const QString& path, const QString& member,
                             const QVariantList& arguments)
{
    QDBusMessage call = QDBusMessage::createMethodCall(owner, path, "org.a11y.atspi.Text", member);
    call.setArguments(arguments);
    return call;
}

} // namespace parlane::testing
