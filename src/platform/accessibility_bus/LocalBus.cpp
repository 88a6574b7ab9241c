/*
 * Opens sd-bus client connections that reach only the local sockets of an address list, finds the
 * session bus's address, and sends method calls within a deadline. callAll sends every call before
 * it waits, then processes and waits on the connection until each call is answered or the deadline
 * passes; callOne is callAll with one call.
 */
#include "platform/accessibility_bus/LocalBus.h"

#include "platform/accessibility_bus/DBusAddress.h"

#include <algorithm>
#include <cstdlib>

namespace parlane::platform::sdbus {

Bus connectLocal(const std::string& address)
{
    const std::string local = localSocketAddresses(address);
    // An address with no local socket gives no bus, so sd-bus never sees a "unixexec:" or "tcp:"
    // address.
    if (local.empty())
        return {};
    sd_bus* raw = nullptr;
    if (sd_bus_new(&raw) < 0)
        return {};
    // Owned from here, so each failing step below closes and frees the connection on return.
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
    // XDG_RUNTIME_DIR=/run/user/1000 gives "unix:path=/run/user/1000/bus"; an unset or empty one
    // gives "", which connectLocal turns into no bus. A set DBUS_SESSION_BUS_ADDRESS is returned
    // as it stands, even when empty.
    return runtime && *runtime ? std::string("unix:path=") + runtime + "/bus" : std::string();
}

std::uint64_t microsecondsLeft(Deadline deadline)
{
    const auto left = deadline - std::chrono::steady_clock::now();
    // Truncated to whole microseconds: 999 ns left gives 0, the same as a passed deadline.
    return left.count() <= 0 ? 0 : std::uint64_t(std::chrono::duration_cast<std::chrono::microseconds>(left).count());
}

Message newCall(sd_bus* bus, const char* destination, const char* path, const char* interface, const char* member)
{
    sd_bus_message* raw = nullptr;
    if (sd_bus_message_new_method_call(bus, &raw, destination, path, interface, member) < 0)
        return {};
    Message call(raw);
    // A call never has the bus start the service it names.
    if (sd_bus_message_set_auto_start(raw, 0) < 0)
        return {};
    return call;
}

std::vector<Message> callAll(sd_bus* bus, std::vector<Message> calls, Deadline deadline)
{
    struct Pending {
        Message reply;
        bool answered = false;
    };
    // One per call, at the same index; sized once and never grown, so each &pending[i] handed to
    // sd-bus stays valid.
    std::vector<Pending> pending(calls.size());
    std::vector<Slot> slots;
    const auto onReply = [](sd_bus_message* reply, void* data, sd_bus_error*) -> int {
        auto* answer = static_cast<Pending*>(data);
        answer->answered = true;
        if (!sd_bus_message_is_method_error(reply, nullptr))
            answer->reply.reset(sd_bus_message_ref(reply));
        return 1;
    };
    for (std::size_t i = 0; i < calls.size(); ++i) {
        const std::uint64_t left = microsecondsLeft(deadline);
        sd_bus_slot* slot = nullptr;
        // A call that could not be made, or that has no time left, counts as answered with no
        // reply, so the loop below does not wait for it.
        if (!calls[i] || left == 0 || sd_bus_call_async(bus, &slot, calls[i].get(), onReply, &pending[i], left) < 0) {
            pending[i].answered = true;
            continue;
        }
        slots.emplace_back(slot);
    }
    const auto unanswered = [&pending] {
        return std::ranges::any_of(pending, [](const Pending& p) { return !p.answered; });
    };
    while (unanswered()) {
        const int processed = sd_bus_process(bus, nullptr);
        if (processed < 0)
            break;
        if (processed > 0)
            continue;
        const std::uint64_t left = microsecondsLeft(deadline);
        if (left == 0 || sd_bus_wait(bus, left) < 0)
            break;
    }
    // Freeing the slots cancels their callbacks, so onReply never writes into `pending` after this
    // returns.
    slots.clear(); // calls still unanswered are dropped
    std::vector<Message> replies;
    replies.reserve(pending.size());
    for (Pending& p : pending)
        replies.push_back(std::move(p.reply));
    return replies;
}

Message callOne(sd_bus* bus, Message call, Deadline deadline)
{
    std::vector<Message> calls;
    calls.push_back(std::move(call));
    // callAll returns one reply slot per call, so front() exists.
    return std::move(callAll(bus, std::move(calls), deadline).front());
}

} // namespace parlane::platform::sdbus
