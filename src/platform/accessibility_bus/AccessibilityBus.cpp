#include "platform/accessibility_bus/AccessibilityBus.h"

#include "platform/accessibility_bus/DBusAddress.h"
#include "platform/log/Logger.h"

#include <poll.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

namespace parlane::platform {

namespace {

const Logger& busLogger()
{
    // The category the paste's look has always logged these lines under.
    static const Logger log("AccessibleFocus");
    return log;
}

constexpr const char* kLauncher = "org.a11y.Bus";
constexpr const char* kLauncherPath = "/org/a11y/bus";

using sdbus::callAll;
using sdbus::callOne;
using sdbus::kBusDaemon;
using sdbus::kBusDaemonPath;
using sdbus::Message;
using sdbus::microsecondsLeft;
using sdbus::newCall;
using Deadline = AccessibilityBus::Deadline;

} // namespace

namespace {

struct FreeReply {
    void operator()(void* reply) const { std::free(reply); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeReply>;

// The longest address read from the root window.
constexpr std::uint32_t kAddressBytes = 4096;

} // namespace

// The X display's root window, where the desktop's bus launcher puts the accessibility bus's address once it has
// started the bus (and from where Qt programs started later take it). Connected with the program's other X
// connections; each read waits for the server no longer than the look's deadline.
struct AccessibilityBus::RootProperty {
    xcb_connection_t* connection = nullptr;
    xcb_window_t root = 0;
    xcb_atom_t property = XCB_ATOM_NONE; // AT_SPI_BUS, once the server knows the name

    RootProperty()
    {
        int screenNumber = 0;
        connection = xcb_connect(nullptr, &screenNumber);
        if (xcb_connection_has_error(connection)) {
            xcb_disconnect(connection);
            connection = nullptr;
            return;
        }
        auto screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
        for (int i = 0; i < screenNumber && screens.rem > 1; ++i)
            xcb_screen_next(&screens);
        root = screens.data->root;
    }
    ~RootProperty()
    {
        if (connection)
            xcb_disconnect(connection);
    }
    RootProperty(const RootProperty&) = delete;
    RootProperty& operator=(const RootProperty&) = delete;

    // The reply to request `sequence`; none for an error, a broken connection or no answer by the deadline.
    template <typename T>
    Reply<T> reply(unsigned int sequence, Deadline deadline)
    {
        xcb_flush(connection);
        for (;;) {
            void* answer = nullptr;
            xcb_generic_error_t* error = nullptr;
            if (xcb_poll_for_reply(connection, sequence, &answer, &error)) {
                std::free(error);
                return Reply<T>(static_cast<T*>(answer));
            }
            const std::uint64_t left = microsecondsLeft(deadline);
            if (left == 0) {
                xcb_discard_reply(connection, sequence);
                return {};
            }
            pollfd readable{xcb_get_file_descriptor(connection), POLLIN, 0};
            ::poll(&readable, 1, int(std::min<std::uint64_t>((left + 999) / 1000, 60'000)));
        }
    }

    // The address on the root window now; "" when there is none (no bus runs), or no answer by the deadline.
    std::string busAddress(Deadline deadline)
    {
        if (!connection || xcb_connection_has_error(connection))
            return {};
        if (property == XCB_ATOM_NONE) {
            static constexpr std::string_view kName = "AT_SPI_BUS";
            const auto asked = xcb_intern_atom(connection, 1, std::uint16_t(kName.size()), kName.data());
            const auto atom = reply<xcb_intern_atom_reply_t>(asked.sequence, deadline);
            if (!atom || atom->atom == XCB_ATOM_NONE)
                return {};
            property = atom->atom;
        }
        const auto asked = xcb_get_property(connection, 0, root, property, XCB_ATOM_STRING, 0, kAddressBytes / 4);
        const auto value = reply<xcb_get_property_reply_t>(asked.sequence, deadline);
        if (!value || value->type != XCB_ATOM_STRING || value->format != 8 || value->bytes_after != 0)
            return {};
        return std::string(static_cast<const char*>(xcb_get_property_value(value.get())),
                           std::size_t(xcb_get_property_value_length(value.get())));
    }
};

AccessibilityBus::AccessibilityBus(std::string namedBus)
    : namedBus_(std::move(namedBus)), rootProperty_(namedBus_.empty() ? std::make_unique<RootProperty>() : nullptr),
      sessionAddress_(sdbus::sessionBusAddress())
{
}

AccessibilityBus::~AccessibilityBus() = default;

sd_bus* AccessibilityBus::connection(const std::string& at)
{
    if (accessibility_ && at == address_ && sd_bus_is_open(accessibility_.get()) > 0)
        return accessibility_.get();
    drop();
    accessibility_ = sdbus::connectLocal(at);
    address_ = at;
    ++made_;
    return accessibility_.get();
}

void AccessibilityBus::drop()
{
    accessibility_.reset();
    address_.clear();
}

AccessibilityBus::Launcher AccessibilityBus::launcher(bool address, Deadline deadline)
{
    if (!session_ || sd_bus_is_open(session_.get()) <= 0)
        session_ = sdbus::connectLocal(sessionAddress_);
    sd_bus* bus = session_.get();
    if (!bus)
        return {};
    Message asked = newCall(bus, kBusDaemon, kBusDaemonPath, kBusDaemon, "NameHasOwner");
    if (asked && sd_bus_message_append(asked.get(), "s", kLauncher) < 0)
        asked.reset();
    const Message owned = callOne(bus, std::move(asked), deadline);
    int runs = 0;
    if (!owned || sd_bus_message_read(owned.get(), "b", &runs) < 0) {
        session_.reset(); // asked again next time
        return {};
    }
    if (!runs)
        return {};
    std::vector<Message> calls;
    for (const char* property : {"IsEnabled", "ScreenReaderEnabled"}) {
        Message call = newCall(bus, kLauncher, kLauncherPath, "org.freedesktop.DBus.Properties", "Get");
        if (call && sd_bus_message_append(call.get(), "ss", "org.a11y.Status", property) < 0)
            call.reset();
        calls.push_back(std::move(call));
    }
    Launcher said;
    for (const Message& reply : callAll(bus, std::move(calls), deadline)) {
        int on = 0;
        said.switchedOn = said.switchedOn || (reply && sd_bus_message_read(reply.get(), "v", "b", &on) >= 0 && on);
    }
    if (!said.switchedOn || !address)
        return said;
    const Message given = callOne(bus, newCall(bus, kLauncher, kLauncherPath, kLauncher, "GetAddress"), deadline);
    const char* text = nullptr;
    if (given && sd_bus_message_read(given.get(), "s", &text) >= 0 && text)
        said.address = text;
    return said;
}


std::string AccessibilityBus::address(Deadline deadline, bool* switchedOn)
{
    const std::string address = rootProperty_ ? rootProperty_->busAddress(deadline) : namedBus_;
    if (!address.empty())
        return address;
    const Launcher launched = launcher(true, deadline);
    if (switchedOn)
        *switchedOn = launched.switchedOn;
    if (!launched.address.empty())
        busLogger().logf(LogLevel::debug, "the accessibility bus, as its launcher gives it: \"{}\"", launched.address);
    return launched.address;
}

FoundBus AccessibilityBus::answering(Deadline deadline)
{
    FoundBus bus;
    bus.found = address(deadline, &bus.switchedOn);
    sd_bus* connected = bus.found.empty() ? nullptr : connection(bus.found);
    if (!connected)
        return bus;
    if (!callOne(connected, newCall(connected, kBusDaemon, kBusDaemonPath, kBusDaemon, "GetId"), deadline)) {
        drop();
        return bus;
    }
    bus.answering = localSocketAddresses(bus.found);
    // Where the address came from elsewhere, the switch is read after the check, with what time is left: a launcher
    // that does not answer keeps the bus from no one.
    bus.switchedOn = bus.switchedOn || launcher(false, deadline).switchedOn;
    return bus;
}

} // namespace parlane::platform
