#pragma once
// What a test process keeps of the desktop session it was started from: nothing that leads to the machine's own
// services. Its session bus is one a test made (tests/support/dbus/OwnBus.h) or none at all, and the variables by
// which libraries find the desktop's services some other way are gone. Free of the test framework and of Qt, for
// the tests' main and the bus keeper. Call it before any thread starts: it changes the environment.

#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace parlane::testing {

// The session bus of a process that has none of its own: an address that cannot exist, so that whatever looks for
// the bus (Qt, GLib, our own calls) finds none at once. Left unset, libdbus would launch a bus of the machine's
// configuration through the X display, one that starts the desktop's services (a file manager...) when called.
inline constexpr const char* noSessionBus = "unix:path=/nonexistent/parlane-tests-have-no-session-bus";

// Set beside DBUS_SESSION_BUS_ADDRESS to the same address by whoever made that bus for a test (OwnBus's
// `environment()`, the keeper's `--run`): a test process started on it keeps the session it was given.
inline constexpr const char* ownBusVariable = "PARLANE_TEST_OWN_BUS";

// Leaves the desktop's session for `bus` (an address, or noSessionBus).
inline void leaveDesktopSession(const char* bus)
{
    ::setenv("DBUS_SESSION_BUS_ADDRESS", bus, 1);
    if (std::strcmp(bus, noSessionBus) == 0)
        ::unsetenv(ownBusVariable);
    else
        ::setenv(ownBusVariable, bus, 1);
    for (const char* name :
         {// A program started by a bus's activation has them: they lead libdbus and Qt back to that bus.
          "DBUS_STARTER_ADDRESS", "DBUS_STARTER_BUS_TYPE",
          // Qt's and GTK's accessibility reach the accessibility bus it names straight away.
          "AT_SPI_BUS_ADDRESS",
          // Qt on X11 registers with the desktop's session manager, which would keep our processes in the
          // user's session and end them at a log-out.
          "SESSION_MANAGER",
          // Qt loads the desktop's platform theme by them (KDE's, GTK's, the portal's), a library of the
          // desktop that talks to its services.
          "QT_QPA_PLATFORMTHEME", "XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION", "KDE_SESSION_VERSION",
          "GNOME_DESKTOP_SESSION_ID"})
        ::unsetenv(name);
}

// For a test process: keeps the session a test made for it, else leaves the desktop's for no session bus.
inline void enterTestSession()
{
    const char* own = std::getenv(ownBusVariable);
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (own && bus && *own && std::strcmp(own, bus) == 0)
        return;
    leaveDesktopSession(noSessionBus);
}

} // namespace parlane::testing
