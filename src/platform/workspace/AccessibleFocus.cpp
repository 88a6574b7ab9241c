#include "platform/workspace/AccessibleFocus.h"

#include "platform/log/Logger.h"

#include <systemd/sd-bus.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <vector>

namespace parlane::platform {

namespace {

const Logger& logger()
{
    static const Logger log("AccessibleFocus");
    return log;
}

constexpr const char* kRootPath = "/org/a11y/atspi/accessible/root";
constexpr const char* kAccessible = "org.a11y.atspi.Accessible";
constexpr const char* kBusDaemon = "org.freedesktop.DBus";
constexpr const char* kBusDaemonPath = "/org/freedesktop/DBus";

// AT-SPI's numbers for the roles and states read here.
enum Role : std::uint32_t {
    rolePasswordText = 40,
    roleTerminal = 60,
    roleText = 61,
    roleParagraph = 73,
    roleEditbar = 77,
    roleEntry = 79,
    roleDocumentText = 94,
};
enum StateBit : unsigned {
    stateActive = 1,
    stateDefunct = 6,
    stateEditable = 7,
    stateFocused = 12,
    stateShowing = 25,
    stateManagesDescendants = 31,
};
// The most items of a list or table that a walk goes through.
constexpr std::int32_t kFewItems = 64;

struct BusUnref {
    // Not flushed: a bus that stopped reading must not hold the look.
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

using Deadline = AccessibleFocus::Deadline;

// What is left of the deadline, in microseconds; 0 when it has passed (sd-bus reads 0 as its own default of 25 s,
// so a call is never made with it).
std::uint64_t microsecondsLeft(Deadline deadline)
{
    const auto left = deadline - std::chrono::steady_clock::now();
    return left.count() <= 0 ? 0 : std::uint64_t(std::chrono::duration_cast<std::chrono::microseconds>(left).count());
}

Bus connect(const std::string& address)
{
    sd_bus* raw = nullptr;
    if (sd_bus_new(&raw) < 0)
        return {};
    Bus bus(raw);
    if (sd_bus_set_address(raw, address.c_str()) < 0 || sd_bus_set_bus_client(raw, 1) < 0 || sd_bus_start(raw) < 0)
        return {};
    return bus;
}

struct Ref {
    std::string name;
    std::string path;
};

Message newCall(sd_bus* bus, const char* destination, const char* path, const char* interface, const char* member)
{
    sd_bus_message* raw = nullptr;
    if (sd_bus_message_new_method_call(bus, &raw, destination, path, interface, member) < 0)
        return {};
    return Message(raw);
}

// The reply to each call, or none (an error, no answer in time); the calls go out together, so that a step of a
// walk costs one round trip however many objects it asks about.
std::vector<Message> callAll(sd_bus* bus, std::vector<Message> calls, Deadline deadline)
{
    struct Pending {
        Message reply;
        bool answered = false;
    };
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
    return std::move(callAll(bus, std::move(calls), deadline).front());
}

std::vector<Ref> readRefs(sd_bus_message* reply)
{
    std::vector<Ref> refs;
    if (!reply || sd_bus_message_enter_container(reply, 'a', "(so)") <= 0)
        return refs;
    while (sd_bus_message_enter_container(reply, 'r', "so") > 0) {
        const char* name = nullptr;
        const char* path = nullptr;
        if (sd_bus_message_read(reply, "so", &name, &path) < 0)
            break;
        refs.push_back({name, path});
        sd_bus_message_exit_container(reply);
    }
    sd_bus_message_exit_container(reply);
    return refs;
}

// The state set of a GetState reply (two 32-bit words); none when unreadable.
std::optional<std::uint64_t> readStates(sd_bus_message* reply)
{
    const void* data = nullptr;
    std::size_t size = 0;
    if (!reply || sd_bus_message_read_array(reply, 'u', &data, &size) < 0 || size < sizeof(std::uint32_t))
        return std::nullopt;
    const auto* words = static_cast<const std::uint32_t*>(data);
    std::uint64_t states = words[0];
    if (size >= 2 * sizeof(std::uint32_t))
        states |= std::uint64_t(words[1]) << 32;
    return states;
}

bool has(std::uint64_t states, StateBit bit)
{
    return (states >> bit) & 1U;
}

FocusedPart partOf(std::uint32_t role, std::uint64_t states)
{
    if (role == roleTerminal)
        return FocusedPart::terminal;
    switch (role) {
    case rolePasswordText:
    case roleText:
    case roleParagraph:
    case roleEditbar:
    case roleEntry:
    case roleDocumentText: return FocusedPart::text;
    default: return has(states, stateEditable) ? FocusedPart::text : FocusedPart::other;
    }
}

} // namespace

struct AccessibleFocus::Buses {
    Bus session;
    Bus accessibility;
    // The process of each connection on the accessibility bus; a unique name is never given again on one bus.
    std::map<std::string, pid_t> processes;

    void dropAccessibility()
    {
        accessibility.reset();
        processes.clear();
    }

    // The accessibility bus: the one named, else the one the session bus announces; never started here.
    sd_bus* accessibilityBus(const std::string& sessionAddress, const std::string& named, Deadline deadline)
    {
        if (accessibility && sd_bus_is_open(accessibility.get()) > 0)
            return accessibility.get();
        dropAccessibility();
        if (!named.empty()) {
            accessibility = connect(named);
            return accessibility.get();
        }
        if (sessionAddress.empty())
            return nullptr;
        if (!session || sd_bus_is_open(session.get()) <= 0)
            session = connect(sessionAddress);
        if (!session)
            return nullptr;
        Message hasOwner = newCall(session.get(), kBusDaemon, kBusDaemonPath, kBusDaemon, "NameHasOwner");
        if (!hasOwner || sd_bus_message_append(hasOwner.get(), "s", "org.a11y.Bus") < 0)
            return nullptr;
        Message owned = callOne(session.get(), std::move(hasOwner), deadline);
        int running = 0;
        if (!owned || sd_bus_message_read(owned.get(), "b", &running) < 0 || !running)
            return nullptr;
        Message address =
            callOne(session.get(), newCall(session.get(), "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress"),
                    deadline);
        const char* text = nullptr;
        if (!address || sd_bus_message_read(address.get(), "s", &text) < 0 || !text || !*text) {
            logger().debug("the accessibility bus did not give its address in time");
            return nullptr;
        }
        accessibility = connect(text);
        return accessibility.get();
    }

    // The connections of process `pid` on the accessibility bus.
    std::vector<std::string> connectionsOf(pid_t pid, Deadline deadline)
    {
        sd_bus* bus = accessibility.get();
        Message listed = callOne(bus, newCall(bus, kBusDaemon, kBusDaemonPath, kBusDaemon, "ListNames"), deadline);
        char** names = nullptr;
        if (!listed || sd_bus_message_read_strv(listed.get(), &names) < 0) {
            dropAccessibility(); // asked again next time
            return {};
        }
        std::set<std::string> unique;
        for (char** name = names; name && *name; ++name) {
            if (**name == ':')
                unique.emplace(*name);
            free(*name);
        }
        free(names);
        std::erase_if(processes, [&unique](const auto& known) { return !unique.contains(known.first); });
        std::vector<std::string> asked;
        std::vector<Message> calls;
        for (const std::string& name : unique) {
            if (processes.contains(name))
                continue;
            Message call = newCall(bus, kBusDaemon, kBusDaemonPath, kBusDaemon, "GetConnectionUnixProcessID");
            if (call && sd_bus_message_append(call.get(), "s", name.c_str()) >= 0) {
                asked.push_back(name);
                calls.push_back(std::move(call));
            }
        }
        std::vector<Message> replies = callAll(bus, std::move(calls), deadline);
        for (std::size_t i = 0; i < replies.size(); ++i) {
            std::uint32_t process = 0;
            if (replies[i] && sd_bus_message_read(replies[i].get(), "u", &process) >= 0)
                processes[asked[i]] = pid_t(process);
        }
        std::vector<std::string> of;
        for (const auto& [name, process] : processes)
            if (process == pid)
                of.push_back(name);
        return of;
    }

    // The states of each object, asked together.
    // One call of the accessible interface's `member` to each object, sent together.
    std::vector<Message> askEach(const std::vector<Ref>& objects, const char* member, Deadline deadline)
    {
        sd_bus* bus = accessibility.get();
        std::vector<Message> calls;
        for (const Ref& object : objects)
            calls.push_back(newCall(bus, object.name.c_str(), object.path.c_str(), kAccessible, member));
        return callAll(bus, std::move(calls), deadline);
    }

    std::vector<std::optional<std::uint64_t>> statesOf(const std::vector<Ref>& objects, Deadline deadline)
    {
        std::vector<std::optional<std::uint64_t>> states;
        for (const Message& reply : askEach(objects, "GetState", deadline))
            states.push_back(readStates(reply.get()));
        return states;
    }

    // Of `objects`, those with at most kFewItems children.
    std::vector<Ref> fewChildren(std::vector<Ref> objects, Deadline deadline)
    {
        sd_bus* bus = accessibility.get();
        std::vector<Message> calls;
        for (const Ref& object : objects) {
            Message call = newCall(bus, object.name.c_str(), object.path.c_str(), "org.freedesktop.DBus.Properties",
                                   "Get");
            if (call && sd_bus_message_append(call.get(), "ss", kAccessible, "ChildCount") < 0)
                call.reset();
            calls.push_back(std::move(call));
        }
        std::vector<Message> replies = callAll(bus, std::move(calls), deadline);
        std::vector<Ref> few;
        for (std::size_t i = 0; i < replies.size(); ++i) {
            std::int32_t count = 0;
            if (replies[i] && sd_bus_message_read(replies[i].get(), "v", "i", &count) >= 0 && count <= kFewItems)
                few.push_back(std::move(objects[i]));
        }
        return few;
    }

    std::vector<std::vector<Ref>> childrenOf(const std::vector<Ref>& objects, Deadline deadline)
    {
        std::vector<std::vector<Ref>> children;
        for (const Message& reply : askEach(objects, "GetChildren", deadline))
            children.push_back(readRefs(reply.get()));
        return children;
    }

    // The focused part, found by walking the active window's tree a level at a time through the objects on screen
    // (the items of long lists and tables are left out). Qt marks as focused
    // the widgets whose focus it hands on to another (focus proxies) and the current tab or item of a bar or view, and
    // may not mark the widget itself: once focused objects turn up, the walk goes on below them alone, and a terminal
    // among them wins over a text part, which wins over anything else.
    FocusedPart walked(const std::string& name, Deadline deadline)
    {
        const std::vector<Ref> windows = childrenOf({Ref{name, kRootPath}}, deadline).front();
        const auto windowStates = statesOf(windows, deadline);
        std::vector<Ref> level;
        for (std::size_t i = 0; i < windows.size(); ++i)
            if (windowStates[i] && has(*windowStates[i], stateActive))
                level.push_back(windows[i]);
        int visited = int(windows.size());
        std::vector<Ref> focused;
        std::vector<std::uint64_t> focusedStates;
        while (!level.empty() && visited < kWalkLimit && microsecondsLeft(deadline) > 0) {
            std::vector<Ref> next;
            for (std::vector<Ref>& children : childrenOf(level, deadline))
                for (Ref& child : children)
                    next.push_back(std::move(child));
            if (next.size() > std::size_t(kWalkLimit - visited))
                next.resize(std::size_t(kWalkLimit - visited));
            visited += int(next.size());
            const auto states = statesOf(next, deadline);
            const bool underFocus = !focused.empty();
            std::vector<Ref> showing, focusedHere, managing;
            for (std::size_t i = 0; i < next.size(); ++i) {
                if (!states[i] || has(*states[i], stateDefunct) || !has(*states[i], stateShowing))
                    continue;
                const bool manages = has(*states[i], stateManagesDescendants);
                if (has(*states[i], stateFocused)) {
                    focused.push_back(next[i]);
                    focusedStates.push_back(*states[i]);
                }
                if (manages)
                    managing.push_back(std::move(next[i]));
                else if (has(*states[i], stateFocused))
                    focusedHere.push_back(std::move(next[i]));
                else
                    showing.push_back(std::move(next[i]));
            }
            // A list or table of a few items is walked too (its current item may be the focus, and an editor open
            // on it, as a rename field is); a longer one is not, as each item would be made for the question.
            std::vector<Ref> fewItems = fewChildren(std::move(managing), deadline);
            // Below a focused object, everything on screen; else, once focus turns up, below it alone.
            if (underFocus) {
                std::ranges::move(focusedHere, std::back_inserter(showing));
                std::ranges::move(fewItems, std::back_inserter(showing));
                level = std::move(showing);
            } else if (!focused.empty()) {
                level = std::move(focusedHere);
            } else {
                std::ranges::move(fewItems, std::back_inserter(showing));
                level = std::move(showing);
            }
        }
        const std::vector<Message> roles = askEach(focused, "GetRole", deadline);
        FocusedPart part = FocusedPart::unknown;
        for (std::size_t i = 0; i < roles.size(); ++i) {
            std::uint32_t role = 0;
            if (!roles[i] || sd_bus_message_read(roles[i].get(), "u", &role) < 0)
                continue;
            const FocusedPart found = partOf(role, focusedStates[i]);
            if (part == FocusedPart::unknown || found == FocusedPart::terminal ||
                (found == FocusedPart::text && part == FocusedPart::other))
                part = found;
        }
        return part;
    }
};

AccessibleFocus::AccessibleFocus(std::string sessionBusAddress, std::string accessibilityBusAddress)
    : sessionBusAddress_(std::move(sessionBusAddress)), accessibilityBusAddress_(std::move(accessibilityBusAddress)),
      buses_(std::make_unique<Buses>())
{
}

AccessibleFocus::~AccessibleFocus() = default;

FocusedPart AccessibleFocus::find(pid_t pid, Deadline deadline)
{
    if ((sessionBusAddress_.empty() && accessibilityBusAddress_.empty()) || pid <= 0)
        return FocusedPart::unknown;
    std::unique_lock lock(mutex_, std::try_to_lock);
    if (!lock.owns_lock())
        return FocusedPart::unknown;
    if (!buses_->accessibilityBus(sessionBusAddress_, accessibilityBusAddress_, deadline))
        return FocusedPart::unknown;
    for (const std::string& name : buses_->connectionsOf(pid, deadline)) {
        const FocusedPart part = buses_->walked(name, deadline);
        if (part != FocusedPart::unknown)
            return part;
    }
    if (microsecondsLeft(deadline) == 0)
        logger().debug("the accessibility bus did not tell the focused part in time");
    return FocusedPart::unknown;
}

} // namespace parlane::platform
