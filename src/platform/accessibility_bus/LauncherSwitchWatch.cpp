#include "platform/accessibility_bus/LauncherSwitchWatch.h"

#include "platform/log/Logger.h"
#include "platform/accessibility_bus/LocalBus.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <ctime>
#include <limits>

namespace parlane::platform {

namespace {

const Logger& watchLogger()
{
    static const Logger log("LauncherSwitchWatch");
    return log;
}

// The launcher's status changing, and its name taking an owner. The status's sender is not named: sd-bus compares a
// sender given in a match with the message's unique name, so a well-known one would let nothing through; a change
// told by anyone else is only a reason to look again.
constexpr const char* kStatusChanged = "type='signal',path='/org/a11y/bus',interface='org.freedesktop.DBus.Properties',"
                                       "member='PropertiesChanged',arg0='org.a11y.Status'";
constexpr const char* kLauncherOwned = "type='signal',sender='org.freedesktop.DBus',path='/org/freedesktop/DBus',"
                                       "interface='org.freedesktop.DBus',member='NameOwnerChanged',arg0='org.a11y.Bus'";

struct Heard {
    int installing = 2;   // matches not yet in place
    bool changed = false; // something to tell
};

int installed(sd_bus_message* reply, void* data, sd_bus_error*)
{
    auto* heard = static_cast<Heard*>(data);
    if (sd_bus_message_is_method_error(reply, nullptr))
        watchLogger().logf(LogLevel::notice, "the session bus refused a watch on the accessibility switch: {}",
                           sd_bus_message_get_error(reply)->name);
    // Told once both are in place: what changed before the watch listened is not missed.
    if (--heard->installing == 0)
        heard->changed = true;
    return 1;
}

int statusChanged(sd_bus_message*, void* data, sd_bus_error*)
{
    static_cast<Heard*>(data)->changed = true;
    return 0;
}

int launcherOwned(sd_bus_message* message, void* data, sd_bus_error*)
{
    const char* name = nullptr;
    const char* before = nullptr;
    const char* owner = nullptr;
    if (sd_bus_message_read(message, "sss", &name, &before, &owner) >= 0 && owner && *owner)
        static_cast<Heard*>(data)->changed = true;
    return 0;
}

// How long poll may wait for the connection's own timeouts (sd_bus_get_timeout, an absolute monotonic time).
int pollTimeout(sd_bus* bus)
{
    std::uint64_t until = 0;
    if (sd_bus_get_timeout(bus, &until) <= 0 || until == std::numeric_limits<std::uint64_t>::max())
        return -1;
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    const std::uint64_t current = std::uint64_t(now.tv_sec) * 1'000'000 + std::uint64_t(now.tv_nsec) / 1000;
    if (until <= current)
        return 0;
    return int(std::min<std::uint64_t>((until - current + 999) / 1000, 60'000));
}

} // namespace

LauncherSwitchWatch::LauncherSwitchWatch(const std::string& sessionBus, std::function<void()> changed)
    : changed_(std::move(changed))
{
    wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake_ < 0) {
        watchLogger().notice("the desktop's accessibility switch is not followed: no event descriptor");
        return;
    }
    thread_ = std::thread([this, sessionBus] { serve(sessionBus); });
}

LauncherSwitchWatch::~LauncherSwitchWatch()
{
    if (wake_ >= 0) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto written = ::write(wake_, &one, sizeof one);
    }
    if (thread_.joinable())
        thread_.join();
    if (wake_ >= 0)
        ::close(wake_);
}

void LauncherSwitchWatch::serve(const std::string& sessionBus)
{
    const sdbus::Bus bus = sdbus::connectLocal(sessionBus);
    if (!bus) {
        watchLogger().debug("no session bus: the desktop's accessibility switch is not followed");
        return;
    }
    Heard heard;
    sd_bus_slot* status = nullptr;
    sd_bus_slot* owned = nullptr;
    if (sd_bus_add_match_async(bus.get(), &status, kStatusChanged, statusChanged, installed, &heard) < 0 ||
        sd_bus_add_match_async(bus.get(), &owned, kLauncherOwned, launcherOwned, installed, &heard) < 0) {
        sd_bus_slot_unref(status);
        watchLogger().notice("the desktop's accessibility switch is not followed: no watch on the session bus");
        return;
    }
    const sdbus::Slot statusSlot(status);
    const sdbus::Slot ownedSlot(owned);
    for (;;) {
        int processed = 0;
        while ((processed = sd_bus_process(bus.get(), nullptr)) > 0) {
        }
        if (processed < 0)
            break;
        if (heard.changed) {
            heard.changed = false;
            changed_();
            continue; // what came meanwhile is processed, and told once more
        }
        const int events = sd_bus_get_events(bus.get());
        if (events < 0)
            break;
        pollfd watched[2] = {{sd_bus_get_fd(bus.get()), short(events), 0}, {wake_, POLLIN, 0}};
        if (::poll(watched, 2, pollTimeout(bus.get())) < 0 && errno != EINTR)
            break;
        if (watched[1].revents)
            return;
    }
    watchLogger().debug("the session bus has gone: the desktop's accessibility switch is no longer followed");
}

} // namespace parlane::platform
