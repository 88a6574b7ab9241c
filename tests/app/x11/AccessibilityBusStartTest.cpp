// The program's start at each address of the accessibility bus a desktop gives, and a screen reader switched on later.
#include "ProgramStartOnBus.h"

#include "platform/accessibility_bus/ToolkitAccessibility.h"
#include "support/dbus/SilencingSocket.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QStringList>
#include <QVariantMap>

#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace {

using parlane::testing::SilencingSocket;

// What the program logs (at debug) each time it looked at the desktop's switch and found it off, or no launcher.
constexpr std::string_view kSwitchOff = "the accessibility switch may have turned: it is off, or no bus runs";

// What is there: a program to run; a socket that never answers; a bus that answers; one that answers the start's
// check and then nothing from the call named in `silentFrom` on ("": the toolkit's greeting).
enum class Bus { runsAProgram, silent, answers, silentLater };

struct Case {
    Where where;
    Bus bus;
    bool switchedOn = false; // the launcher's screen reader switch
    const char* silentFrom = "";
    SilencingSocket::Then then = SilencingSocket::Then::silence; // what it sends there first, or how it answers
};

std::string describe(const Case& c)
{
    const char* where = c.where == Where::variable ? "InTheVariable"
        : c.where == Where::rootWindow             ? "OnTheRootWindow"
                                                   : "FromTheLauncher";
    std::string what;
    switch (c.bus) {
    case Bus::runsAProgram: what = "AProgramToRun"; break;
    case Bus::silent: what = "ASilentSocket"; break;
    case Bus::answers: what = "ABusThatAnswers"; break;
    case Bus::silentLater: {
        static constexpr const char* kThen[] = {"Silent",
                                                "SendingJunk",
                                                "SendingABodyOverTheBound",
                                                "AskingForADescriptor",
                                                "SendingHalfAMessage",
                                                "AnsweringWithoutArguments"};
        what = std::string("ABus") + kThen[int(c.then)] + "AfterTheCheckFrom" +
            (*c.silentFrom ? c.silentFrom : "TheGreeting");
        break;
    }
    }
    return what + where + (c.where == Where::variable ? "" : c.switchedOn ? "ScreenReaderOn" : "ScreenReaderOff");
}

void PrintTo(const Case& c, std::ostream* out)
{
    *out << describe(c);
}

class AccessibilityBusStart : public ProgramStart, public ::testing::WithParamInterface<Case> {
protected:
    void give(const std::string& address) { ProgramStart::give(address, GetParam().where, GetParam().switchedOn); }
};

TEST_P(AccessibilityBusStart, TheWindowShowsAndSigtermQuits)
{
    std::optional<OwnBus> accessibilityBus;
    std::optional<SilencingSocket> silencing;
    if (GetParam().bus == Bus::answers || GetParam().bus == Bus::silentLater) {
        accessibilityBus.emplace();
        ASSERT_TRUE(accessibilityBus->started()) << accessibilityBus->fault();
    }
    switch (GetParam().bus) {
    case Bus::runsAProgram: give(runningAddress()); break;
    case Bus::silent: give(silentSocket()); break;
    case Bus::answers: give(accessibilityBus->address()); break;
    case Bus::silentLater:
        silencing.emplace(accessibilityBus->address(), GetParam().silentFrom, GetParam().then);
        give(silencing->address());
        break;
    }
    if (HasFatalFailure())
        return;

    startUntilPainted();
    if (HasFatalFailure())
        return;
    EXPECT_FALSE(fs::exists(marker())) << "the address's program ran";
    // A bus that answers is the one the toolkit goes to, where it was found; the studio's parts are read there
    // while the desktop's switch is on. On a Wayland session with the switch off, no bus is found.
    if (GetParam().bus == Bus::answers) {
        const bool found = GetParam().where != Where::launcher || GetParam().switchedOn;
        const bool turnedOn = GetParam().where != Where::variable && GetParam().switchedOn;
        // The toolkit connected before the window showed, and turned its bridge on, or not, by then.
        const auto shown = railShownOn(accessibilityBus->address());
        EXPECT_EQ(shown.has_value(), found) << "a connection of the program's on the accessibility bus";
        if (shown) {
            EXPECT_EQ(shown->contains("Key Binds"), turnedOn) << "the rail's names on the accessibility bus";
        }
        // What the studio's screens say there is read once, at the desktop's ordinary start: the bridge says the
        // same however the toolkit found the bus.
        if (turnedOn && GetParam().where == Where::rootWindow)
            readScreensOn(accessibilityBus->address());
    }
    // Asked again each time the switch may have turned while the bridge is not on (once as soon as the program
    // listens to the switch).
    if (launcher) {
        EXPECT_EQ(launcher->askedBy(unsigned(program.processId())) > 0,
                  GetParam().where == Where::launcher && GetParam().switchedOn)
            << "the launcher is asked for the address only where none is on the screen, and only while switched on";
    }

    quitsOnSigterm();
}

INSTANTIATE_TEST_SUITE_P(EachAddress, AccessibilityBusStart,
                         ::testing::Values(Case{Where::variable, Bus::runsAProgram},
                                           Case{Where::rootWindow, Bus::runsAProgram},
                                           Case{Where::launcher, Bus::runsAProgram, true},
                                           Case{Where::variable, Bus::silent}, Case{Where::rootWindow, Bus::silent},
                                           Case{Where::launcher, Bus::silent, true},
                                           Case{Where::variable, Bus::answers}, Case{Where::rootWindow, Bus::answers},
                                           Case{Where::rootWindow, Bus::answers, true},
                                           Case{Where::launcher, Bus::answers, true},
                                           Case{Where::launcher, Bus::answers, false},
                                           // The toolkit's greeting; the first call of its bridge's setting up (the
                                           // registry's events), and its registration with the registry.
                                           Case{Where::variable, Bus::silentLater},
                                           Case{Where::rootWindow, Bus::silentLater, true},
                                           Case{Where::rootWindow, Bus::silentLater, true, "GetRegisteredEvents"},
                                           Case{Where::launcher, Bus::silentLater, true, "Embed"},
                                           // What is not a sound message, at the bridge's first call; an answer
                                           // without the argument Qt reads unchecked (the registry's owner).
                                           Case{Where::rootWindow, Bus::silentLater, true, "GetRegisteredEvents",
                                                SilencingSocket::Then::junk},
                                           Case{Where::rootWindow, Bus::silentLater, true, "GetRegisteredEvents",
                                                SilencingSocket::Then::oversizedBody},
                                           Case{Where::rootWindow, Bus::silentLater, true, "GetRegisteredEvents",
                                                SilencingSocket::Then::descriptors},
                                           Case{Where::rootWindow, Bus::silentLater, true, "GetRegisteredEvents",
                                                SilencingSocket::Then::halfAMessage},
                                           Case{Where::rootWindow, Bus::silentLater, true, "GetNameOwner",
                                                SilencingSocket::Then::answerWithoutArguments}),
                         [](const ::testing::TestParamInfo<Case>& info) { return describe(info.param); });


// A screen reader switched on once the window shows, with a bus that answers: where the desktop puts the address, and
// how the switch comes on (the running launcher's property turned, or the launcher coming to run with it on).
struct LaterCase {
    Where where;
    const char* turned; // the launcher's property turned on; none: the launcher starts, switched on
};

std::string describeLater(const LaterCase& c)
{
    return std::string(c.where == Where::rootWindow ? "OnTheRootWindow" : "FromTheLauncher") +
        (*c.turned ? std::string("When") + c.turned + "Turns" : std::string("WhenTheLauncherStartsSwitchedOn"));
}

void PrintTo(const LaterCase& c, std::ostream* out)
{
    *out << describeLater(c);
}

class ScreenReaderSwitchedOnLater : public ProgramStart, public ::testing::WithParamInterface<LaterCase> {};

TEST_P(ScreenReaderSwitchedOnLater, TheStudioJoinsTheAccessibilityBus)
{
    if (!parlane::platform::kBridgeMoves)
        GTEST_SKIP() << "this Qt's accessibility bridge is not moved once made";
    OwnBus accessibilityBus;
    ASSERT_TRUE(accessibilityBus.started()) << accessibilityBus.fault();
    const bool launcherRuns = *GetParam().turned;
    give(accessibilityBus.address(), GetParam().where, false, launcherRuns);
    if (HasFatalFailure())
        return;
    startUntilPainted();
    if (HasFatalFailure())
        return;
    // The start found the switch off, or no launcher: nothing of the studio's there yet.
    const auto before = railShownOn(accessibilityBus.address());
    EXPECT_FALSE(before && before->contains("Key Binds")) << "the studio's parts on the bus before the switch";

    if (launcherRuns) {
        launcher->turn(GetParam().turned, true);
    } else {
        launcher.emplace(sessionBus->address(), accessibilityBus.address());
        launcher->screenReaderEnabled = true;
    }
    std::optional<std::set<std::string>> shown;
    EXPECT_TRUE(waitUntil(
        [&] {
            shown = railShownOn(accessibilityBus.address());
            return shown && shown->contains("Key Binds");
        },
        "the studio's parts on the accessibility bus once the screen reader is on"))
        << program.readAllStandardError().toStdString();
    EXPECT_EQ(launcher->askedBy(unsigned(program.processId())) > 0, GetParam().where == Where::launcher)
        << "the launcher is asked for the address only where none is on the screen";
    quitsOnSigterm();
}

INSTANTIATE_TEST_SUITE_P(EachSwitch, ScreenReaderSwitchedOnLater,
                         ::testing::Values(LaterCase{Where::rootWindow, "ScreenReaderEnabled"},
                                           LaterCase{Where::launcher, "IsEnabled"},
                                           LaterCase{Where::launcher, ""}),
                         [](const ::testing::TestParamInfo<LaterCase>& info) { return describeLater(info.param); });

// Where no launcher runs, a change of its switch, whoever says so, starts nothing: the session bus could start the
// launcher for a call to it.
// A suite of this file's own: the header's fixture is a class of each file that includes it, and one suite has one
// fixture class.
class ProgramStartBesideNoWorkingBus : public ProgramStart {};

TEST_F(ProgramStartBesideNoWorkingBus, WithNoLauncherRunningTheSwitchStartsNothing)
{
    const fs::path services = scratch / "services";
    fs::create_directories(services);
    const fs::path launcherProgram = scratch / "launcher.sh";
    std::ofstream(launcherProgram) << "#!/bin/sh\ntouch '" << marker().string() << "'\n";
    fs::permissions(launcherProgram, fs::perms::owner_all);
    parlane::testing::writeServiceFile(services, "org.a11y.Bus", launcherProgram);
    startSessionBus(services);
    if (HasFatalFailure())
        return;
    environment.insert("PARLANE_LOG_LEVEL", "debug");
    startUntilPainted();
    if (HasFatalFailure())
        return;

    // Each look at the switch says what it found: once as soon as the program listens, then once for the change.
    std::string logged;
    const auto looked = [&](std::size_t times) {
        logged += program.readAllStandardError().toStdString();
        std::size_t found = 0;
        for (auto at = logged.find(kSwitchOff); at != std::string::npos; at = logged.find(kSwitchOff, at + 1))
            ++found;
        return found >= times;
    };
    ASSERT_TRUE(waitUntil([&] { return looked(1); }, "the program to listen to the switch")) << logged;
    const QString sender = "switch teller";
    {
        QDBusConnection bus = QDBusConnection::connectToBus(QString::fromStdString(sessionBus->address()), sender);
        QDBusMessage changed =
            QDBusMessage::createSignal("/org/a11y/bus", "org.freedesktop.DBus.Properties", "PropertiesChanged");
        changed << QString("org.a11y.Status") << QVariantMap{{"ScreenReaderEnabled", true}} << QStringList{};
        EXPECT_TRUE(bus.send(changed));
    }
    QDBusConnection::disconnectFromBus(sender);
    ASSERT_TRUE(waitUntil([&] { return looked(2); }, "the program to look at the switch again")) << logged;
    EXPECT_FALSE(fs::exists(marker())) << "the launcher was started";
    quitsOnSigterm();
}

// A session bus that takes the connection and never answers (a stopped or hung daemon) holds no start: within a
// second the program leaves it out, says so, and shows its window; SIGTERM still ends it as a log-out does.
TEST_F(ProgramStartBesideNoWorkingBus, ASessionBusThatNeverAnswersHoldsNoStart)
{
    environment.insert("DBUS_SESSION_BUS_ADDRESS", QString::fromStdString(silentSocket()));
    startUntilPainted();
    if (HasFatalFailure())
        return;
    const std::string said = program.readAllStandardError().toStdString();
    EXPECT_NE(said.find("gave no answer within 1000 ms: it is not used in this run"), std::string::npos) << said;
    quitsOnSigterm();
}

} // namespace
