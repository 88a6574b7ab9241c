#include "platform/workspace/AccessibleFocus.h"

#include "platform/log/Logger.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>
#include <optional>
#include <set>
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

using sdbus::callAll;
using sdbus::callOne;
using sdbus::kBusDaemon;
using sdbus::kBusDaemonPath;
using sdbus::Message;
using sdbus::microsecondsLeft;
using sdbus::newCall;

using Deadline = AccessibleFocus::Deadline;

struct Ref {
    std::string name;
    std::string path;
};

// The objects of a GetChildren reply; none when there is no reply or it is not a list of objects.
std::optional<std::vector<Ref>> readRefs(sd_bus_message* reply)
{
    if (!reply || sd_bus_message_enter_container(reply, 'a', "(so)") <= 0)
        return std::nullopt;
    std::vector<Ref> refs;
    int entered = 0;
    while ((entered = sd_bus_message_enter_container(reply, 'r', "so")) > 0) {
        const char* name = nullptr;
        const char* path = nullptr;
        if (sd_bus_message_read(reply, "so", &name, &path) < 0 || sd_bus_message_exit_container(reply) < 0)
            return std::nullopt;
        refs.push_back({name, path});
    }
    if (entered < 0 || sd_bus_message_exit_container(reply) < 0)
        return std::nullopt;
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
    AccessibilityBus bus;
    sd_bus* accessibility = nullptr; // the look's connection to the bus
    unsigned long connection = 0;    // which of the bus's connections `processes` was learnt on
    // The process of each connection on the accessibility bus; a unique name is never given again on one bus.
    std::map<std::string, pid_t> processes;

    explicit Buses(std::string namedBus) : bus(std::move(namedBus)) {}

    void dropAccessibility()
    {
        bus.drop();
        accessibility = nullptr;
        processes.clear();
    }

    // The accessibility bus at `at`, kept while the bus is there and the connection holds.
    sd_bus* accessibilityBus(const std::string& at)
    {
        accessibility = bus.connection(at);
        if (bus.connectionsMade() != connection) {
            processes.clear();
            connection = bus.connectionsMade();
        }
        return accessibility;
    }

    // The connections of process `pid` on the accessibility bus.
    std::vector<std::string> connectionsOf(pid_t pid, Deadline deadline)
    {
        sd_bus* bus = accessibility;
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

    // One call of the accessible interface's `member` to each object, sent together.
    std::vector<Message> askEach(const std::vector<Ref>& objects, const char* member, Deadline deadline)
    {
        sd_bus* bus = accessibility;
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

    // The number of children of each object; none where it could not be read.
    std::vector<std::optional<std::int32_t>> childCounts(const std::vector<Ref>& objects, Deadline deadline)
    {
        sd_bus* bus = accessibility;
        std::vector<Message> calls;
        for (const Ref& object : objects) {
            Message call =
                newCall(bus, object.name.c_str(), object.path.c_str(), "org.freedesktop.DBus.Properties", "Get");
            if (call && sd_bus_message_append(call.get(), "ss", kAccessible, "ChildCount") < 0)
                call.reset();
            calls.push_back(std::move(call));
        }
        std::vector<std::optional<std::int32_t>> counts;
        for (const Message& reply : callAll(bus, std::move(calls), deadline)) {
            std::int32_t count = 0;
            counts.push_back(reply && sd_bus_message_read(reply.get(), "v", "i", &count) >= 0
                                 ? std::optional<std::int32_t>(count)
                                 : std::nullopt);
        }
        return counts;
    }

    std::vector<std::optional<std::vector<Ref>>> childrenOf(const std::vector<Ref>& objects, Deadline deadline)
    {
        std::vector<std::optional<std::vector<Ref>>> children;
        for (const Message& reply : askEach(objects, "GetChildren", deadline))
            children.push_back(readRefs(reply.get()));
        return children;
    }

    // The focused part, found by walking the active window's tree a level at a time through the objects on screen
    // (the items of long lists and tables are left out). Qt marks as focused
    // the widgets whose focus it hands on to another (focus proxies), the current tab or item of a bar or view and
    // buttons that held the focus once, and may not mark the widget itself: the walk goes through all that is on
    // screen, and a terminal among the focused objects wins over a text part, which wins over anything else. Where
    // the walk could not see all there is once focused objects turned up (children or states that could not be read,
    // the object limit, the deadline), the focus may be down there, in a terminal: the part is then unknown, unless a
    // terminal has turned up.
    FocusedPart walked(const std::string& name, Deadline deadline)
    {
        const std::vector<Ref> windows =
            childrenOf({Ref{name, kRootPath}}, deadline).front().value_or(std::vector<Ref>{});
        const auto windowStates = statesOf(windows, deadline);
        std::vector<Ref> level;
        for (std::size_t i = 0; i < windows.size(); ++i)
            if (windowStates[i] && has(*windowStates[i], stateActive))
                level.push_back(windows[i]);
        int visited = int(windows.size());
        std::vector<Ref> focused;
        std::vector<std::uint64_t> focusedStates;
        bool unseen = false; // something the walk could not see once focused objects had turned up
        while (!level.empty()) {
            const bool underFocus = !focused.empty();
            if (visited >= kWalkLimit || microsecondsLeft(deadline) == 0) {
                unseen = unseen || underFocus;
                break;
            }
            std::vector<Ref> next;
            for (std::optional<std::vector<Ref>>& children : childrenOf(level, deadline)) {
                if (!children) {
                    unseen = unseen || underFocus;
                    continue;
                }
                std::ranges::move(*children, std::back_inserter(next));
            }
            if (next.size() > std::size_t(kWalkLimit - visited)) {
                next.resize(std::size_t(kWalkLimit - visited));
                unseen = unseen || underFocus;
            }
            visited += int(next.size());
            const auto states = statesOf(next, deadline);
            // Everything on screen, not only what lies below the first focused objects: Qt marks as focused objects
            // that no longer hold the focus too (a tool bar's buttons, a view's current item), nearer the window
            // than the part that holds it.
            std::vector<Ref> showing, managing;
            for (std::size_t i = 0; i < next.size(); ++i) {
                if (!states[i]) {
                    unseen = unseen || underFocus;
                    continue;
                }
                if (has(*states[i], stateDefunct) || !has(*states[i], stateShowing))
                    continue;
                if (has(*states[i], stateFocused)) {
                    focused.push_back(next[i]);
                    focusedStates.push_back(*states[i]);
                }
                (has(*states[i], stateManagesDescendants) ? managing : showing).push_back(std::move(next[i]));
            }
            // A list or table of a few items is walked too (its current item may be the focus, and an editor open
            // on it, as a rename field is); a longer one is not, as each item would be made for the question.
            const auto counts = childCounts(managing, deadline);
            for (std::size_t i = 0; i < managing.size(); ++i) {
                if (!counts[i])
                    unseen = unseen || underFocus;
                else if (*counts[i] <= kFewItems)
                    showing.push_back(std::move(managing[i]));
            }
            level = std::move(showing);
        }
        const std::vector<Message> roles = askEach(focused, "GetRole", deadline);
        FocusedPart part = FocusedPart::unknown;
        for (std::size_t i = 0; i < roles.size(); ++i) {
            std::uint32_t role = 0;
            if (!roles[i] || sd_bus_message_read(roles[i].get(), "u", &role) < 0) {
                unseen = true;
                continue;
            }
            const FocusedPart found = partOf(role, focusedStates[i]);
            if (part == FocusedPart::unknown || found == FocusedPart::terminal ||
                (found == FocusedPart::text && part == FocusedPart::other))
                part = found;
        }
        if (unseen && part != FocusedPart::terminal) {
            logger().debug("the walk could not see all that is below the focused object: the part is unknown");
            return FocusedPart::unknown;
        }
        return part;
    }
};

AccessibleFocus::AccessibleFocus(std::string namedBus) : buses_(std::make_unique<Buses>(std::move(namedBus))) {}

AccessibleFocus::~AccessibleFocus() = default;

FocusedPart AccessibleFocus::find(pid_t pid, Deadline deadline)
{
    if (pid <= 0)
        return FocusedPart::unknown;
    std::unique_lock lock(mutex_, std::try_to_lock);
    if (!lock.owns_lock())
        return FocusedPart::unknown;
    // Read at each look: the bus may start after us, or end.
    const std::string address = buses_->bus.address(deadline);
    if (address.empty()) {
        buses_->dropAccessibility();
        return FocusedPart::unknown;
    }
    if (!buses_->accessibilityBus(address))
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

AccessibleFocus::FoundBus AccessibleFocus::answeringBus(Deadline deadline)
{
    const std::lock_guard lock(mutex_);
    return buses_->bus.answering(deadline);
}

} // namespace parlane::platform
