#pragma once
// What tests of calls over a bus call with: a connection ended however a test ends, and a call's answer while the
// test's loop turns.

#include "support/WaitUntil.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>

#include <gtest/gtest.h>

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

} // namespace parlane::testing
