#pragma once
// The session bus, checked once at the start, before the toolkit or any part of the program goes to it: libdbus waits
// without end on a bus that takes the connection and never answers (a stopped or hung daemon), so the start would
// never show its window. The launcher's look and Qt's own calls to that bus all sit on it.

#include <chrono>

namespace parlane::platform {

// Where the session bus's local socket took the connection and gave no answer within `bound`, the bus is left out
// for this run: DBUS_SESSION_BUS_ADDRESS then names none, so that every connection to it fails at once, and the log
// says so. True when it was left out. An address that names no local socket, or none that takes the connection, is
// left as it is: connecting to it fails at once already.
bool leaveOutSilentSessionBus(std::chrono::milliseconds bound);

} // namespace parlane::platform
