#include "platform/workspace/AccessibleFocus.h"

#include "platform/log/Logger.h"
#include "platform/workspace/LocalBus.h"

#include <poll.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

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
constexpr const char* kBusDaemon = "org.freedesktop.DBus";
constexpr const char* kBusDaemonPath = "/org/freedesktop/DBus";
constexpr const char* kLauncher = "org.a11y.Bus";
constexpr const char* kLauncherPath = "/org/a11y/bus";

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

using sdbus::Bus;
using sdbus::Message;
using sdbus::Slot;

using Deadline = AccessibleFocus::Deadline;

// What is left of the deadline, in microseconds; 0 when it has passed (sd-bus reads 0 as its own default of 25 s,
// so a call is never made with it).
std::uint64_t microsecondsLeft(Deadline deadline)
{
    const auto left = deadline - std::chrono::steady_clock::now();
    return left.count() <= 0 ? 0 : std::uint64_t(std::chrono::duration_cast<std::chrono::microseconds>(left).count());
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
    Message call(raw);
    // A call never has the bus start the service it names.
    if (sd_bus_message_set_auto_start(raw, 0) < 0)
        return {};
    return call;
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

// Whether `value` is an address's value as D-Bus writes one: bytes other than ',' ';' '=' and controls, '%' before
// two hex digits.
bool addressValue(std::string_view value)
{
    if (value.empty())
        return false;
    for (std::size_t i = 0; i < value.size(); ++i) {
        const auto byte = static_cast<unsigned char>(value[i]);
        if (byte <= ' ' || byte == 0x7f || value[i] == ',' || value[i] == '=')
            return false;
        if (value[i] == '%' &&
            (i + 2 >= value.size() || !std::isxdigit(static_cast<unsigned char>(value[i + 1])) ||
             !std::isxdigit(static_cast<unsigned char>(value[i + 2]))))
            return false;
    }
    return true;
}

// Of `value` (checked by addressValue), the bytes it stands for: "%2d" is '-'.
std::string unescaped(std::string_view value)
{
    std::string bytes;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '%') {
            bytes += char(std::stoi(std::string(value.substr(i + 1, 2)), nullptr, 16));
            i += 2;
        } else {
            bytes += value[i];
        }
    }
    return bytes;
}

// The socket of `address` (one of a list) where it is a local socket's: "unix:" with one "path=" or "abstract="
// among its keys.
std::optional<LocalSocket> localSocket(std::string_view address)
{
    if (!address.starts_with("unix:"))
        return std::nullopt;
    std::string_view rest = address.substr(5);
    std::optional<LocalSocket> socket;
    while (!rest.empty()) {
        const std::string_view pair = rest.substr(0, rest.find(','));
        rest.remove_prefix(std::min(rest.size(), pair.size() + 1));
        const auto equals = pair.find('=');
        if (equals == std::string_view::npos || equals == 0 || !addressValue(pair.substr(equals + 1)))
            return std::nullopt;
        const std::string_view key = pair.substr(0, equals);
        if (key == "path" || key == "abstract") {
            if (socket)
                return std::nullopt;
            socket = LocalSocket{std::string(address), key == "abstract", unescaped(pair.substr(equals + 1))};
        } else if (key != "guid") {
            return std::nullopt; // "tmpdir=", "runtime=" and the like are where a bus listens, not where it is
        }
    }
    return socket;
}

} // namespace

std::vector<LocalSocket> localSockets(std::string_view addresses)
{
    std::vector<LocalSocket> sockets;
    while (!addresses.empty()) {
        const std::string_view address = addresses.substr(0, addresses.find(';'));
        addresses.remove_prefix(std::min(addresses.size(), address.size() + 1));
        if (address.empty())
            continue;
        if (auto socket = localSocket(address))
            sockets.push_back(std::move(*socket));
        else
            logger().logf(LogLevel::debug, "the accessibility bus's address \"{}\" is not a local socket's: not used",
                          address);
    }
    return sockets;
}

std::string localSocketAddresses(std::string_view addresses)
{
    std::string local;
    for (const LocalSocket& socket : localSockets(addresses)) {
        if (!local.empty())
            local += ';';
        local += socket.address;
    }
    return local;
}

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
struct AccessibleFocus::RootProperty {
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

struct AccessibleFocus::Buses {
    Bus accessibility;
    std::string address; // where `accessibility` went
    const std::string sessionAddress = sdbus::sessionBusAddress();
    Bus session; // where the bus launcher is, kept while the connection holds
    // The process of each connection on the accessibility bus; a unique name is never given again on one bus.
    std::map<std::string, pid_t> processes;

    void dropAccessibility()
    {
        accessibility.reset();
        address.clear();
        processes.clear();
    }

    // The accessibility bus at `at`, kept while the bus is there and the connection holds.
    sd_bus* accessibilityBus(const std::string& at)
    {
        if (accessibility && at == address && sd_bus_is_open(accessibility.get()) > 0)
            return accessibility.get();
        dropAccessibility();
        accessibility = sdbus::connectLocal(at);
        address = at;
        return accessibility.get();
    }

    struct Launcher {
        bool switchedOn = false;
        std::string address; // when asked for and switched on
    };
    // What the desktop's bus launcher says, where it runs already: whether its switch is on and, when asked for and
    // on, the accessibility bus's address (the launcher may start the bus for that call, which it has done already
    // once switched on). Nothing is started on the session bus.
    Launcher launcher(bool address, Deadline deadline)
    {
        if (!session || sd_bus_is_open(session.get()) <= 0)
            session = sdbus::connectLocal(sessionAddress);
        sd_bus* bus = session.get();
        if (!bus)
            return {};
        Message asked = newCall(bus, kBusDaemon, kBusDaemonPath, kBusDaemon, "NameHasOwner");
        if (asked && sd_bus_message_append(asked.get(), "s", kLauncher) < 0)
            asked.reset();
        const Message owned = callOne(bus, std::move(asked), deadline);
        int runs = 0;
        if (!owned || sd_bus_message_read(owned.get(), "b", &runs) < 0) {
            session.reset(); // asked again next time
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

    // The number of children of each object; none where it could not be read.
    std::vector<std::optional<std::int32_t>> childCounts(const std::vector<Ref>& objects, Deadline deadline)
    {
        sd_bus* bus = accessibility.get();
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

AccessibleFocus::AccessibleFocus(std::string namedBus)
    : namedBus_(std::move(namedBus)), rootProperty_(namedBus_.empty() ? std::make_unique<RootProperty>() : nullptr),
      buses_(std::make_unique<Buses>())
{
}

AccessibleFocus::~AccessibleFocus() = default;

FocusedPart AccessibleFocus::find(pid_t pid, Deadline deadline)
{
    if (pid <= 0)
        return FocusedPart::unknown;
    std::unique_lock lock(mutex_, std::try_to_lock);
    if (!lock.owns_lock())
        return FocusedPart::unknown;
    // Read at each look: the bus may start after us, or end.
    const std::string address = busAddress(deadline, nullptr);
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

std::string AccessibleFocus::busAddress(Deadline deadline, bool* switchedOn)
{
    const std::string address = rootProperty_ ? rootProperty_->busAddress(deadline) : namedBus_;
    if (!address.empty())
        return address;
    const Buses::Launcher launcher = buses_->launcher(true, deadline);
    if (switchedOn)
        *switchedOn = launcher.switchedOn;
    if (!launcher.address.empty())
        logger().logf(LogLevel::debug, "the accessibility bus, as its launcher gives it: \"{}\"", launcher.address);
    return launcher.address;
}

AccessibleFocus::FoundBus AccessibleFocus::answeringBus(Deadline deadline)
{
    const std::lock_guard lock(mutex_);
    FoundBus bus;
    bus.found = busAddress(deadline, &bus.switchedOn);
    sd_bus* connection = bus.found.empty() ? nullptr : buses_->accessibilityBus(bus.found);
    if (!connection)
        return bus;
    if (!callOne(connection, newCall(connection, kBusDaemon, kBusDaemonPath, kBusDaemon, "GetId"), deadline)) {
        buses_->dropAccessibility();
        return bus;
    }
    bus.answering = localSocketAddresses(bus.found);
    // Where the address came from elsewhere, the switch is read after the check, with what time is left: a launcher
    // that does not answer keeps the bus from no one.
    bus.switchedOn = bus.switchedOn || buses_->launcher(false, deadline).switchedOn;
    return bus;
}

} // namespace parlane::platform
