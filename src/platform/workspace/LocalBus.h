#pragma once
// sd-bus connections of the looks at the accessibility bus and of the watch on its launcher, to local sockets only:
// sd-bus would run the program of a "unixexec:" address, and "tcp:" and the like reach beyond the user's own session.

#include <systemd/sd-bus.h>

#include <memory>
#include <string>

namespace parlane::platform::sdbus {

struct BusUnref {
    // Not flushed: a bus that stopped reading must not hold the caller.
    void operator()(sd_bus* bus) const { sd_bus_close_unref(bus); }
};
using Bus = std::unique_ptr<sd_bus, BusUnref>;
struct MessageUnref {
    void operator()(sd_bus_message* message) const { sd_bus_message_unref(message); }
};
using Message = std::unique_ptr<sd_bus_message, MessageUnref>;
struct SlotUnref {
    void operator()(sd_bus_slot* slot) const { sd_bus_slot_unref(slot); }
};
using Slot = std::unique_ptr<sd_bus_slot, SlotUnref>;

// A connection, as a bus client, to the first of the local sockets of `address` that takes it (localSocketAddresses);
// none when it names none. Connecting and the greeting go on as the connection is processed: nothing here waits.
Bus connectLocal(const std::string& address);

// The session bus's address as libdbus and sd-bus find it: the variable, else the user's bus in the runtime folder.
std::string sessionBusAddress();

} // namespace parlane::platform::sdbus
