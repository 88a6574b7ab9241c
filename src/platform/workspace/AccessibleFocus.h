#pragma once
// The part of a program's window that has the keyboard focus, as the program tells the desktop's accessibility bus
// (AT-SPI over D-Bus): GTK, Qt, Chromium/Electron and Java programs put their windows' widgets there, with a role
// (terminal, text, list …) and states (focused, editable …). Qt programs put theirs there only while the bus says
// that assistive technology is on, which this never asks for (see the README).
//
// A look is blocking and meant for a worker thread: it finds the program's connections on the bus by their process,
// then the focused object by a walk of the active window's tree (GTK's Collection search does not find it), a level
// at a time with the questions of a level sent together, bounded in objects; each step within what is left of the
// look's deadline. It never starts the bus nor anything else: it goes to a bus that runs already, by the address
// that bus has put where the toolkits read it, or, where there is none (a Wayland session: the launcher writes the
// root window's only without one), by the address the running launcher gives while the desktop's accessibility
// switch is on; only to a local socket, and no call it makes may start a service. Where no bus runs, where it does
// not answer, or where the program shows nothing, the part is unknown.

#include "platform/keys/PasteChord.h"

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace parlane::platform {

class AccessibleFocus {
public:
    using Deadline = std::chrono::steady_clock::time_point;

    // `namedBus`: the accessibility bus named outright ($AT_SPI_BUS_ADDRESS, which the toolkits follow too), used
    // alone when set. Else the bus whose address the root window of the X display ($DISPLAY) holds in its
    // AT_SPI_BUS property, read at each look: the desktop's bus launcher puts it there once it has started the bus.
    // Where that is missing, the launcher (org.a11y.Bus on the session bus, $DBUS_SESSION_BUS_ADDRESS as it is now),
    // when it runs already and its switch (org.a11y.Status IsEnabled or ScreenReaderEnabled) is on: its GetAddress.
    explicit AccessibleFocus(std::string namedBus = {});
    ~AccessibleFocus();
    AccessibleFocus(const AccessibleFocus&) = delete;
    AccessibleFocus& operator=(const AccessibleFocus&) = delete;

    // The focused part of the windows of process `pid`. A look while another is under way (a bus that holds one)
    // answers unknown at once.
    FocusedPart find(pid_t pid, Deadline deadline);

    // The bus a look would go to now: the address where it was found, as given, and its local sockets when they
    // answer a call by `deadline` (empty when there are none, or they are silent); and whether the launcher runs
    // with the desktop's accessibility switch on (read where the address came from the launcher, or, after the check,
    // with what is left of the deadline, where it came from elsewhere and answered).
    struct FoundBus {
        std::string found;
        std::string answering;
        bool switchedOn = false;
    };
    FoundBus answeringBus(Deadline deadline);

    // The most objects a walk of one window visits.
    static constexpr int kWalkLimit = 4000;

private:
    struct Buses;
    struct RootProperty;

    // Where the bus is now, within `deadline`; `switchedOn`, when given, learns the launcher's switch where the
    // address came from the launcher.
    std::string busAddress(Deadline deadline, bool* switchedOn);

    const std::string namedBus_;
    std::mutex mutex_; // one look at a time: the connections and what they learnt are its own
    std::unique_ptr<RootProperty> rootProperty_;
    std::unique_ptr<Buses> buses_;
};

// One local socket of a D-Bus address: the address as given, and the socket's name, unescaped (a file's path, or a
// name in the abstract namespace).
struct LocalSocket {
    std::string address;
    bool abstract = false;
    std::string name;
};

// Of a D-Bus address list ("transport:key=value,…;…"), its local sockets ("unix:" with "path=" or "abstract="), in
// order; the parser localSocketAddresses uses too.
std::vector<LocalSocket> localSockets(std::string_view addresses);

// Of a D-Bus address list ("transport:key=value,…;…"), the addresses of local sockets ("unix:" with "path=" or
// "abstract="), in order and joined by ';'; "" when there are none. Any other transport is left out: "unixexec:"
// runs a program, "tcp:" and the like reach beyond the user's own session.
std::string localSocketAddresses(std::string_view addresses);

} // namespace parlane::platform
