#include "platform/accessibility_bus/SessionBusCheck.h"

#include "platform/accessibility_bus/LocalBus.h"
#include "platform/log/Logger.h"

#include <cstdlib>
#include <string>

namespace parlane::platform {

bool leaveOutSilentSessionBus(std::chrono::milliseconds bound)
{
    const std::string address = sdbus::sessionBusAddress();
    const sdbus::Bus bus = sdbus::connectLocal(address);
    if (!bus)
        return false;
    const auto deadline = std::chrono::steady_clock::now() + bound;
    // The bus's own id: every bus daemon answers it, and asking starts nothing.
    if (sdbus::callOne(bus.get(), sdbus::newCall(bus.get(), sdbus::kBusDaemon, sdbus::kBusDaemonPath,
                                                 "org.freedesktop.DBus", "GetId"),
                       deadline))
        return false;
    // An address of no transport: libdbus and sd-bus refuse it at once, and nothing is started for it.
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "none:", 1);
    static const Logger log("SessionBus");
    log.logf(LogLevel::notice, "the session bus at \"{}\" gave no answer within {} ms: it is not used in this run",
             address, bound.count());
    return true;
}

} // namespace parlane::platform
