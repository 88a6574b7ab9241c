// The tests' own D-Bus bus (tests/support/dbus): a test process has no other; the bus starts none of the services
// the machine's folders hold, only the test's own, and ends with everything it started; its keeper runs a program
// apart from the desktop's session and ends what the program left running.
#include "support/ChildTest.h"
#include "support/TempDir.h"
#include "support/WaitUntil.h"
#include "support/dbus/MachineServices.h"
#include "support/dbus/OwnBus.h"
#include "support/dbus/PlainSession.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QProcess>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iostream>

using parlane::testing::MachineServices;
using parlane::testing::OwnBus;
using parlane::testing::TempDir;
using parlane::testing::waitUntil;
using parlane::testing::writeServiceFile;

namespace {

// Writes a shell script that the bus or the keeper can start as a program.
void writeScript(const std::filesystem::path& file, const std::string& body)
{
    std::ofstream(file) << "#!/bin/sh\n" << body;
    // Setting owner_all replaces every permission bit, so the script is readable, writable and
    // runnable by its owner only; without the execute bit nothing could start it.
    std::filesystem::permissions(file, std::filesystem::perms::owner_all);
}

bool running(pid_t pid)
{
    // Signal 0 only asks whether the process exists. The pid > 0 test matters because kill with 0
    // or a negative pid addresses a process group; a pid left at 0 because it was never read
    // counts as not running.
    return pid > 0 && ::kill(pid, 0) == 0;
}

TEST(OwnBus, StartsOnlyTheTestsOwnServicesAndEndsEverythingTheyStarted)
{
    // Kept for the whole test so that, at its end, started() tells whether the bus started any
    // service of the machine's.
    MachineServices machine;
    TempDir own;
    // A stand-in that never answers, with a program of its own in the background in a session of its own.
    writeScript(own / "stand-in",
                "setsid sleep 600 </dev/null >/dev/null 2>&1 &\n"
                "echo \"$! $$ $DBUS_SESSION_BUS_ADDRESS\" > '" +
                    (own / "started.tmp").string() + "'\nmv '" + (own / "started.tmp").string() + "' '" +
                    (own / "started").string() + "'\nexec sleep 600\n");
    // The bus starts the script only when a call names org.parlane.StandIn, and only because this
    // folder is the one the bus is given.
    writeServiceFile(own / "services", "org.parlane.StandIn", own / "stand-in");

    // Read inside the bus's scope and checked after it has closed; they stay 0 if the file was
    // never read.
    pid_t background = 0, standIn = 0;
    {
        // The bus lives only in this scope, and the checks after the scope rely on its end ending
        // what it started.
        OwnBus bus(own / "services");
        ASSERT_TRUE(bus.started()) << bus.fault();
        auto connection = QDBusConnection::connectToBus(QString::fromStdString(bus.address()), "own-bus-test");
        ASSERT_TRUE(connection.isConnected());
        // Both are common desktop names; the bus must answer ServiceUnknown instead of starting a
        // program for them.
        for (const char* name : {"org.freedesktop.FileManager1", "org.freedesktop.Notifications"}) {
            const auto reply =
                connection.call(QDBusMessage::createMethodCall(name, "/", "org.freedesktop.DBus.Peer", "Ping"),
                                QDBus::Block, parlane::testing::waitLimitMs);
            EXPECT_EQ(reply.errorName().toStdString(), "org.freedesktop.DBus.Error.ServiceUnknown") << name;
        }
        // Asynchronous because the script never answers: the call only makes the bus start the
        // service, and a blocking call would wait out the whole limit.
        const QDBusPendingCall unanswered =
            connection.asyncCall(QDBusMessage::createMethodCall("org.parlane.StandIn", "/", "org.freedesktop.DBus.Peer",
                                                                "Ping"),
                                 parlane::testing::waitLimitMs);
        // The script writes started.tmp and then renames it, so once started exists it is whole.
        ASSERT_TRUE(waitUntil([&] { return std::filesystem::exists(own / "started"); }, "the stand-in to start"));
        std::ifstream in(own / "started");
        std::string address;
        in >> background >> standIn >> address;
        EXPECT_EQ(address, bus.address()) << "the session bus of what it starts";
        EXPECT_TRUE(running(background) && running(standIn));
        QDBusConnection::disconnectFromBus("own-bus-test");
    }
    EXPECT_FALSE(running(standIn)) << "a started service ends with the bus";
    EXPECT_FALSE(running(background)) << "and so does what it left in the background";
    EXPECT_FALSE(machine.started()) << "a service of the machine was started";
}

TEST(OwnBus, ARunIsApartFromTheDesktopAndLeavesNothingRunning)
{
    struct Case {
        std::string script;
        int status;
        bool leaves;
    };
    // Each case gives the script's last lines, the keeper's expected exit status, and whether the
    // script leaves a process running. A script that exits 0 after leaving one is expected to give
    // 1, while a script's own nonzero status is passed on.
    const Case cases[] = {
        {"exit 0", 0, false},
        {"exit 3", 3, false},
        {"setsid sleep 600 </dev/null >/dev/null 2>&1 &\necho \"left $!\"", 1, true},
        {"setsid sleep 600 </dev/null >/dev/null 2>&1 &\necho \"left $!\"\nexit 4", 4, true},
    };
    TempDir folder;
    for (const auto& [script, status, leaves] : cases) {
        writeScript(folder / "run",
                    "echo \"bus $DBUS_SESSION_BUS_ADDRESS\"\n"
                    "echo \"desktop ${XDG_CURRENT_DESKTOP-none} ${SESSION_MANAGER-none}\"\n" +
                        script + "\n");
        QProcess keeper;
        auto environment = QProcessEnvironment::systemEnvironment();
        // Both are set so the run can show they are taken away: the script prints "none" for each
        // one that is unset.
        environment.insert("XDG_CURRENT_DESKTOP", "KDE");
        environment.insert("SESSION_MANAGER", "local/machine:@/tmp/.ICE-unix/1");
        keeper.setProcessEnvironment(environment);
        keeper.start(PARLANE_BUS_KEEPER,
                     {PARLANE_BUS_CONFIG, "--run", QString::fromStdString((folder / "run").string())});
        ASSERT_TRUE(keeper.waitForFinished(parlane::testing::waitLimitMs)) << script;
        const std::string output = keeper.readAllStandardOutput().toStdString();
        const std::string errors = keeper.readAllStandardError().toStdString();
        EXPECT_EQ(keeper.exitCode(), status) << script << "\n" << output << errors;
        EXPECT_NE(output.find("bus unix:path="), std::string::npos) << output;
        EXPECT_NE(output.find("desktop none none"), std::string::npos) << output;
        // The keeper reports on stderr exactly when the script left a process behind.
        EXPECT_EQ(leaves, errors.find("left running by") != std::string::npos) << errors;
        // The pid follows the five characters of "left "; stol stops at the newline. That process
        // must be gone once the keeper has finished.
        if (const auto at = output.find("left "); at != std::string::npos) {
            EXPECT_FALSE(running(pid_t(std::stol(output.substr(at + 5))))) << "ended by the keeper";
        }
    }
}

// Run by the next test as a process of its own: the session the tests' main left it.
TEST(OwnBusChild, DISABLED_SaysItsSession)
{
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    const char* desktop = std::getenv("XDG_CURRENT_DESKTOP");
    // A variable that is missing prints as "unset", so the parent can tell it apart from an empty
    // one.
    std::cout << "bus " << (bus ? bus : "unset") << "\ndesktop " << (desktop ? desktop : "unset") << std::endl;
}

TEST(OwnBus, ATestProcessHasNoSessionBusButTheOneATestGivesIt)
{
    OwnBus bus;
    ASSERT_TRUE(bus.started()) << bus.fault();
    {
        // A bus and a desktop it was merely started with, as a developer's session or a bus that ctest runs under.
        parlane::testing::ChildTest child("OwnBusChild.DISABLED_SaysItsSession",
                                          {{"DBUS_SESSION_BUS_ADDRESS", bus.address()},
                                           {"XDG_CURRENT_DESKTOP", "KDE"}});
        EXPECT_EQ(child.waitFor("bus "), std::string("bus ") + parlane::testing::noSessionBus) << child.output();
        EXPECT_EQ(child.waitFor("desktop "), "desktop unset") << child.output();
    }
    {
        // Only the environment a test hands over on purpose, here the bus's own variables plus a
        // desktop, reaches the child.
        auto given = bus.environment();
        given.emplace_back("XDG_CURRENT_DESKTOP", "KDE");
        parlane::testing::ChildTest child("OwnBusChild.DISABLED_SaysItsSession", given);
        EXPECT_EQ(child.waitFor("bus "), "bus " + bus.address()) << child.output();
        EXPECT_EQ(child.waitFor("desktop "), "desktop KDE") << "as the test made it: " << child.output();
    }
}

} // namespace
