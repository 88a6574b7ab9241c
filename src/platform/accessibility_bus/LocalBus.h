#pragma once
// sd-bus connections of the looks at the accessibility bus and of the watch on its launcher, to local sockets only:
// sd-bus would run the program of a "unixexec:" address, and "tcp:" and the like reach beyond the user's own session;
// and the calls those looks make, each within what is left of the look's deadline.

#include <systemd/sd-bus.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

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

inline constexpr const char* kBusDaemon = "org.freedesktop.DBus";
inline constexpr const char* kBusDaemonPath = "/org/freedesktop/DBus";

using Deadline = std::chrono::steady_clock::time_point;

// What is left of the deadline, in microseconds; 0 when it has passed (sd-bus reads 0 as its own default of 25 s,
// so a call is never made with it).
std::uint64_t microsecondsLeft(Deadline deadline);

// A method call that never has the bus start the service it names; none where it cannot be made.
Message newCall(sd_bus* bus, const char* destination, const char* path, const char* interface, const char* member);

// The reply to each call, or none (an error, no answer in time); the calls go out together, so that a step of a
// walk costs one round trip however many objects it asks about.
std::vector<Message> callAll(sd_bus* bus, std::vector<Message> calls, Deadline deadline);

Message callOne(sd_bus* bus, Message call, Deadline deadline);

} // namespace parlane::platform::sdbus
