#pragma once
// Where the desktop's accessibility bus (AT-SPI over D-Bus) is, and a connection to it kept while the bus is there and
// the connection holds. It never starts the bus nor anything else: it goes to a bus that runs already, by the address
// that bus has put where the toolkits read it, or, where there is none (a Wayland session: the launcher writes the
// root window's only without one), by the address the running launcher gives while the desktop's accessibility
// switch is on; only to a local socket, and no call it makes may start a service. Blocking, each step within what is
// left of the caller's deadline; one caller at a time.

#include "platform/accessibility_bus/LocalBus.h"

#include <memory>
#include <string>

namespace parlane::platform {

// The bus a look would go to now: the address where it was found, as given, and its local sockets when they answer a
// call by the deadline (empty when there are none, or they are silent); and whether the launcher runs with the
// desktop's accessibility switch on (read where the address came from the launcher, or, after the check, with what is
// left of the deadline, where it came from elsewhere and answered).
struct FoundBus {
    std::string found;
    std::string answering;
    bool switchedOn = false;
};

class AccessibilityBus {
public:
    using Deadline = sdbus::Deadline;

    // `namedBus`: the accessibility bus named outright ($AT_SPI_BUS_ADDRESS, which the toolkits follow too), used
    // alone when set. Else the bus whose address the root window of the X display ($DISPLAY) holds in its
    // AT_SPI_BUS property, read at each look: the desktop's bus launcher puts it there once it has started the bus.
    // Where that is missing, the launcher (org.a11y.Bus on the session bus, $DBUS_SESSION_BUS_ADDRESS as it is now),
    // when it runs already and its switch (org.a11y.Status IsEnabled or ScreenReaderEnabled) is on: its GetAddress.
    explicit AccessibilityBus(std::string namedBus = {});
    ~AccessibilityBus();
    AccessibilityBus(const AccessibilityBus&) = delete;
    AccessibilityBus& operator=(const AccessibilityBus&) = delete;

    // Where the bus is now, within `deadline`; "" where none is found. `switchedOn`, when given, learns the
    // launcher's switch where the address came from the launcher.
    std::string address(Deadline deadline, bool* switchedOn = nullptr);
    // The connection to the bus at `at`, kept while the bus is there and the connection holds; null where it takes
    // none.
    sd_bus* connection(const std::string& at);
    // Lets the connection go: it is made again when next asked for.
    void drop();
    // Counts the connections made: what was learnt on an earlier one is stale.
    unsigned long connectionsMade() const { return made_; }

    // The bus found now, checked to answer.
    FoundBus answering(Deadline deadline);

private:
    struct RootProperty;
    struct Launcher {
        bool switchedOn = false;
        std::string address; // when asked for and switched on
    };
    // What the desktop's bus launcher says, where it runs already: whether its switch is on and, when asked for and
    // on, the accessibility bus's address (the launcher may start the bus for that call, which it has done already
    // once switched on). Nothing is started on the session bus.
    Launcher launcher(bool address, Deadline deadline);

    const std::string namedBus_;
    std::unique_ptr<RootProperty> rootProperty_;
    sdbus::Bus accessibility_;
    std::string address_; // where `accessibility_` went
    unsigned long made_ = 0;
    const std::string sessionAddress_;
    sdbus::Bus session_; // where the bus launcher is, kept while the connection holds
};

} // namespace parlane::platform
