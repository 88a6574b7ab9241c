/*
 * Opens sd-bus client connections only to the local sockets an address names, and finds the
 * session bus's address from the environment.
 */
#include "platform/workspace/LocalBus.h"

#include "platform/workspace/AccessibleFocus.h"

#include <cstdlib>

namespace parlane::platform::sdbus {

Bus connectLocal(const std::string& address)
{
    const std::string local = localSocketAddresses(address);
    if (local.empty())
        return {};
    sd_bus* raw = nullptr;
    if (sd_bus_new(&raw) < 0)
        return {};
    // Owned from here on, so a failing step below closes and unrefs the half-made bus as it
    // returns.
    Bus bus(raw);
    if (sd_bus_set_address(raw, local.c_str()) < 0 || sd_bus_set_bus_client(raw, 1) < 0 || sd_bus_start(raw) < 0)
        return {};
    return bus;
}

std::string sessionBusAddress()
{
    if (const char* named = std::getenv("DBUS_SESSION_BUS_ADDRESS"))
        return named;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    return runtime && *runtime ? std::string("unix:path=") + runtime + "/bus" : std::string();
}

} // namespace parlane::platform::sdbus
