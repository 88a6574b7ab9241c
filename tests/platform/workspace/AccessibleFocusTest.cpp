#include "platform/workspace/AccessibleFocus.h"
#include "platform/accessibility_bus/DBusAddress.h"

#include "support/TempDir.h"
#include "support/WaitUntil.h"
#include "support/dbus/LauncherStandIn.h"
#include "support/dbus/OwnBus.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>

using namespace parlane::platform;
using parlane::testing::LauncherStandIn;
using parlane::testing::OwnBus;
using parlane::testing::ScopedEnv;
using parlane::testing::TempDir;
using parlane::testing::waitUntil;

namespace {

// Of the addresses the desktop gives for the accessibility bus, only a local socket's is used: any other transport
// would run a program at each look ("unixexec:"), ask another computer ("tcp:"), or have D-Bus find or start a bus
// ("autolaunch:", "systemd:"); the addresses where a bus listens ("tmpdir=") name no socket to go to.
TEST(AccessibleFocus, OnlyTheAddressesOfLocalSocketsAreUsed)
{
    struct Case {
        const char* given;
        const char* used;
    };
    const Case cases[] = {
        {"unix:path=/run/user/1000/at-spi/bus_0,guid=a3f1", "unix:path=/run/user/1000/at-spi/bus_0,guid=a3f1"},
        {"unix:abstract=/tmp/dbus-Xy%2d1", "unix:abstract=/tmp/dbus-Xy%2d1"},
        {"unixexec:path=/bin/sh,argv1=-c,argv2=true;unix:path=/a;tcp:host=localhost,port=7;unix:abstract=/b;",
         "unix:path=/a;unix:abstract=/b"},
        {"unixexec:path=/usr/bin/ssh,argv1=-xT,argv2=host", ""},
        {"tcp:host=127.0.0.1,port=4000", ""},
        {"autolaunch:", ""},
        {"systemd:", ""},
        {"x-machine-unix:machine=.host", ""},
        {"unix:tmpdir=/tmp", ""},
        {"unix:runtime=yes", ""},
        {"unix:path=/a,abstract=/b", ""},
        {"unix:path=/a,argv0=/bin/sh", ""},
        {"unix:path=", ""},
        {"unix:path", ""},
        {"unix:path=/a%2", ""},
        {"unix:path=/a b", ""},
        {"UNIX:path=/a", ""},
        {"", ""},
        {";;", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given);
        EXPECT_EQ(localSocketAddresses(c.given), c.used);
    }
}

// What a look off the main thread returns, while the main loop turns (the launcher's stand-in answers there).
template <typename Look>
auto offTheMainThread(Look look)
{
    auto asked = std::async(std::launch::async, std::move(look));
    EXPECT_TRUE(waitUntil([&] { return asked.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
                          "the look"));
    return asked.get();
}

AccessibleFocus::Deadline inAMinute()
{
    return std::chrono::steady_clock::now() + std::chrono::minutes(1);
}

// A Wayland session: no address on the screen, none named. The running launcher gives it while its switch is on,
// and what it gives is checked as any address is; nothing is started on the session bus.
TEST(AccessibleFocus, WhereTheScreenHoldsNoAddressTheRunningLauncherGivesItWhileSwitchedOn)
{
    TempDir scratch;
    const std::filesystem::path marker = scratch / "ran";
    const std::filesystem::path script = scratch / "bus.sh";
    std::ofstream(script) << "#!/bin/sh\ntouch '" << marker.string() << "'\nexec cat >/dev/null\n";
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    // A launcher that the session bus could start, were it asked to.
    parlane::testing::writeServiceFile(scratch / "services", "org.a11y.Bus", script);
    OwnBus session(scratch / "services");
    OwnBus accessibility;
    ASSERT_TRUE(session.started() && accessibility.started()) << session.fault() << accessibility.fault();
    const ScopedEnv noDisplay("DISPLAY", nullptr);
    const ScopedEnv sessionBus("DBUS_SESSION_BUS_ADDRESS", session.address().c_str());

    {
        SCOPED_TRACE("no launcher runs");
        const auto found = offTheMainThread([] { return AccessibleFocus().answeringBus(inAMinute()); });
        EXPECT_EQ(found.found, "");
        EXPECT_FALSE(found.switchedOn);
        EXPECT_FALSE(std::filesystem::exists(marker)) << "the launcher was started";
    }

    const std::string unixexec = "unixexec:path=" + script.string();
    struct Case {
        bool isEnabled;
        bool screenReader;
        std::string given;
        std::string found;
        std::string answering;
    };
    const Case cases[] = {
        {false, false, accessibility.address(), "", ""},
        {true, false, accessibility.address(), accessibility.address(), accessibility.address()},
        {false, true, accessibility.address(), accessibility.address(), accessibility.address()},
        {true, true, unixexec, unixexec, ""},
        {false, true, "tcp:host=localhost,port=7", "tcp:host=localhost,port=7", ""},
    };
    LauncherStandIn launcher(session.address(), "");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given + (c.isEnabled ? " enabled" : "") + (c.screenReader ? " screen reader" : ""));
        launcher.address = c.given;
        launcher.isEnabled = c.isEnabled;
        launcher.screenReaderEnabled = c.screenReader;
        const int asked = launcher.askedBy(unsigned(::getpid()));
        const auto found = offTheMainThread([] { return AccessibleFocus().answeringBus(inAMinute()); });
        EXPECT_EQ(found.found, c.found);
        EXPECT_EQ(found.answering, c.answering);
        EXPECT_EQ(found.switchedOn, c.isEnabled || c.screenReader);
        EXPECT_EQ(launcher.askedBy(unsigned(::getpid())) - asked, found.switchedOn ? 1 : 0)
            << "the address is asked for only while the switch is on";
        EXPECT_FALSE(std::filesystem::exists(marker)) << "a program ran";
    }

    // A bus named outright stays the one used; the switch is read all the same.
    launcher.address = "unix:path=" + (scratch / "never-asked").string();
    const int asked = launcher.askedBy(unsigned(::getpid()));
    const auto named =
        offTheMainThread([&] { return AccessibleFocus(accessibility.address()).answeringBus(inAMinute()); });
    EXPECT_EQ(named.found, accessibility.address());
    EXPECT_EQ(named.answering, accessibility.address());
    EXPECT_TRUE(named.switchedOn);
    EXPECT_EQ(launcher.askedBy(unsigned(::getpid())), asked);
    // A launcher that does not answer keeps no bus found elsewhere from being checked: its switch is read last.
    launcher.hung = true;
    const auto besideAHungLauncher = offTheMainThread([&] {
        return AccessibleFocus(accessibility.address()).answeringBus(std::chrono::steady_clock::now() +
                                                                     std::chrono::seconds(3));
    });
    EXPECT_EQ(besideAHungLauncher.answering, accessibility.address());
    EXPECT_FALSE(besideAHungLauncher.switchedOn);
    launcher.hung = false;

    // The paste's look goes to the bus the launcher gives, as the start does.
    launcher.address = accessibility.address();
    AccessibleFocus look;
    EXPECT_EQ(offTheMainThread([&] { return look.find(::getpid(), inAMinute()); }), FocusedPart::unknown);
    const QString watcher = "watcher";
    {
        const QDBusConnection bus = QDBusConnection::connectToBus(QString::fromStdString(accessibility.address()), watcher);
        int ours = 0;
        for (const QString& name : bus.interface()->registeredServiceNames().value())
            ours += name.startsWith(':') && name != bus.baseService() &&
                bus.interface()->servicePid(name).value() == uint(::getpid());
        EXPECT_EQ(ours, 1) << "the look's connection on the accessibility bus";
    }
    QDBusConnection::disconnectFromBus(watcher);
}

} // namespace

