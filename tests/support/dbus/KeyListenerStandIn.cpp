/*
 * Registers on a private libdbus connection as a screen reader would, one blocking call at a time,
 * then answers the registry's key notifications from a thread of its own. The constructor sends
 * every event registration, then 256 key listener registrations. The first call refused or left
 * unanswered stops registration and sets fault_, and then no thread starts. listen() records each
 * key under mutex_, holds it for perKey_, then replies that it did not consume it. The destructor
 * sets stopping_ and writes the eventfd, which ends both that wait and the poll.
 */
#include "support/dbus/KeyListenerStandIn.h"

#include "support/WaitLimit.h"

#include <dbus/dbus.h>

#include <cerrno>
#include <cstdint>
#include <string_view>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace parlane::testing {

namespace {

constexpr const char* kRegistry = "org.a11y.atspi.Registry";
constexpr const char* kController = "/org/a11y/atspi/registry/deviceeventcontroller";
// The path given in each key registration; listen() answers NotifyEvent only at this path.
constexpr const char* kListenerPath = "/org/a11y/atspi/listeners/0"; // libatspi's first listener
constexpr const char* kListenerInterface = "org.a11y.atspi.DeviceEventListener";

// The events Orca 43's default script listens for. While any listener is registered, Qt's bridge tells the registry of
// each key.
constexpr const char* kEvents[] = {
    "focus:", "document:reload", "document:load-complete", "document:load-stopped", "mouse:button",
    "object:property-change:accessible-name", "object:property-change:accessible-description",
    "object:text-caret-moved", "object:text-changed:delete", "object:text-changed:insert",
    "object:active-descendant-changed", "object:children-changed:add", "object:children-changed:remove",
    "object:state-changed:active", "object:state-changed:busy", "object:state-changed:focused",
    "object:state-changed:showing", "object:state-changed:checked", "object:state-changed:pressed",
    "object:state-changed:indeterminate", "object:state-changed:expanded", "object:state-changed:selected",
    "object:state-changed:sensitive", "object:text-attributes-changed", "object:text-selection-changed",
    "object:selection-changed", "object:property-change:accessible-value", "object:value-changed",
    "object:column-reordered", "object:row-reordered", "window:activate", "window:deactivate", "window:create",
    "window:destroy"};

// libatspi's RegisterEvent: the event, no properties, no application named.
DBusMessage* eventRegistration(const char* event)
{
    // The arguments follow RegisterEvent's signature: the event string, an empty array of strings,
    // then an empty string for the application.
    DBusMessage* call = dbus_message_new_method_call(kRegistry, "/org/a11y/atspi/registry", "org.a11y.atspi.Registry",
                                                     "RegisterEvent");
    DBusMessageIter arguments, properties;
    dbus_message_iter_init_append(call, &arguments);
    dbus_message_iter_append_basic(&arguments, DBUS_TYPE_STRING, &event);
    dbus_message_iter_open_container(&arguments, DBUS_TYPE_ARRAY, "s", &properties);
    dbus_message_iter_close_container(&arguments, &properties);
    const char* application = "";
    dbus_message_iter_append_basic(&arguments, DBUS_TYPE_STRING, &application);
    return call;
}

// libatspi's RegisterKeystrokeListener for one mask: all keys (none named), presses and releases (a mask of event
// types), the mode (synchronous, can consume, global).
DBusMessage* keyRegistration(std::uint32_t mask)
{
    // The arguments, in order: the listener's path, an empty array of key definitions, the
    // modifier mask, the event type mask, and a struct of three booleans for the mode.
    DBusMessage* call = dbus_message_new_method_call(kRegistry, kController, "org.a11y.atspi.DeviceEventController",
                                                     "RegisterKeystrokeListener");
    DBusMessageIter arguments, keys, mode;
    dbus_message_iter_init_append(call, &arguments);
    dbus_message_iter_append_basic(&arguments, DBUS_TYPE_OBJECT_PATH, &kListenerPath);
    dbus_message_iter_open_container(&arguments, DBUS_TYPE_ARRAY, "(iisi)", &keys);
    dbus_message_iter_close_container(&arguments, &keys);
    const dbus_uint32_t modifiers = mask;
    const dbus_uint32_t types = (1u << 0) | (1u << 1); // pressed, released
    dbus_message_iter_append_basic(&arguments, DBUS_TYPE_UINT32, &modifiers);
    dbus_message_iter_append_basic(&arguments, DBUS_TYPE_UINT32, &types);
    dbus_message_iter_open_container(&arguments, DBUS_TYPE_STRUCT, nullptr, &mode);
    // The mode's flags, in order: synchronous, can consume, not global.
    for (const dbus_bool_t flag : {TRUE, TRUE, FALSE}) {
        const dbus_bool_t value = flag;
        dbus_message_iter_append_basic(&mode, DBUS_TYPE_BOOLEAN, &value);
    }
    dbus_message_iter_close_container(&arguments, &mode);
    return call;
}

// "press y" for a NotifyEvent's event (uiuuisb: its type, then its text sixth).
std::string described(DBusMessage* message)
{
    // If the first argument is not a struct, the result is "(no event)". If the struct has no
    // string as its sixth member, the result keeps only the type, as in "press".
    DBusMessageIter arguments, event;
    if (!dbus_message_iter_init(message, &arguments) || dbus_message_iter_get_arg_type(&arguments) != DBUS_TYPE_STRUCT)
        return "(no event)";
    dbus_message_iter_recurse(&arguments, &event);
    std::string said = "(unknown)";
    for (int field = 0; dbus_message_iter_get_arg_type(&event) != DBUS_TYPE_INVALID; ++field) {
        if (field == 0 && dbus_message_iter_get_arg_type(&event) == DBUS_TYPE_UINT32) {
            dbus_uint32_t type = 0;
            dbus_message_iter_get_basic(&event, &type);
            // Type 0 reads as press and 1 as release; any other type, say 3, reads as "type 3".
            said = type == 0 ? "press" : type == 1 ? "release" : "type " + std::to_string(type);
        } else if (field == 5 && dbus_message_iter_get_arg_type(&event) == DBUS_TYPE_STRING) {
            const char* text = nullptr;
            dbus_message_iter_get_basic(&event, &text);
            said += std::string(" ") + text;
        }
        dbus_message_iter_next(&event);
    }
    return said;
}

} // namespace

KeyListenerStandIn::KeyListenerStandIn(const std::string& bus, std::chrono::milliseconds perKey)
    : perKey_(perKey)
{
    // The connection is used by this thread, then by the listening thread and the destructor, so
    // libdbus's locking is switched on before any connection exists.
    dbus_threads_init_default();
    DBusError error;
    dbus_error_init(&error);
    // No other libdbus user in the process shares a private connection, and it must be closed
    // before its last reference goes, as the destructor does.
    connection_ = dbus_connection_open_private(bus.c_str(), &error);
    if (!connection_ || !dbus_bus_register(connection_, &error)) {
        fault_ = std::string("no connection to the accessibility bus: ") + (error.message ? error.message : "");
        dbus_error_free(&error);
        return;
    }
    // Each call waits for its answer, as libatspi's do.
    const auto taken = [&](DBusMessage* call, const std::string& what) {
        // Blocks for at most waitLimitMs. The call is released whether or not an answer came, and
        // a missing reply puts the error's message in fault_.
        DBusMessage* reply = dbus_connection_send_with_reply_and_block(connection_, call, waitLimitMs, &error);
        dbus_message_unref(call);
        if (reply)
            dbus_message_unref(reply);
        else
            fault_ = "the registry did not take " + what + ": " + (error.message ? error.message : "no answer");
        dbus_error_free(&error);
        return reply != nullptr;
    };
    // A failed event registration returns before any key registration is sent.
    for (const char* event : kEvents)
        if (!taken(eventRegistration(event), std::string("a listener for ") + event))
            return;
    // Its answer says whether it grabbed keys for the listener (never for one not global), not whether it took it:
    // libatspi reads no more than that it answered.
    for (std::uint32_t mask = 0; mask < 256; ++mask)
        if (!taken(keyRegistration(mask), "the key listener"))
            return;
    wake_ = ::eventfd(0, EFD_CLOEXEC);
    if (wake_ < 0) {
        fault_ = "no eventfd";
        return;
    }
    thread_ = std::thread([this] { listen(); });
}

KeyListenerStandIn::~KeyListenerStandIn()
{
    {
        // Set under the mutex so that a wait_for within a key, which checks stopping_ under the
        // same lock, cannot miss it.
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    stopped_.notify_all();
    // The thread is joinable only after a full registration. The eventfd write wakes listen()'s
    // poll, and it returns on seeing it readable.
    if (thread_.joinable()) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto written = ::write(wake_, &one, sizeof one);
        thread_.join();
    }
    if (wake_ >= 0)
        ::close(wake_);
    // Closed before unref, as a private connection needs; the thread is already joined.
    if (connection_) {
        dbus_connection_close(connection_);
        dbus_connection_unref(connection_);
    }
}

int KeyListenerStandIn::answered() const
{
    const std::lock_guard lock(mutex_);
    return answered_;
}

// A copy, taken under the mutex while listen() may be appending.
std::vector<std::string> KeyListenerStandIn::told() const
{
    const std::lock_guard lock(mutex_);
    return told_;
}

void KeyListenerStandIn::listen()
{
    int descriptor = -1;
    dbus_connection_get_unix_fd(connection_, &descriptor);
    for (;;) {
        // A timeout of zero moves only what is ready now; the poll below does the waiting.
        dbus_connection_read_write(connection_, 0);
        while (DBusMessage* message = dbus_connection_pop_message(connection_)) {
            // Only NotifyEvent at the listener path counts as a key; a null path compares as empty
            // and never matches.
            if (dbus_message_is_method_call(message, kListenerInterface, "NotifyEvent") &&
                std::string_view(dbus_message_get_path(message) ? dbus_message_get_path(message) : "") ==
                    kListenerPath) {
                // The key is recorded before its wait, so told() shows it while it is still held.
                std::unique_lock lock(mutex_);
                told_.push_back(described(message));
                // The reader's own work over the key, which nothing cuts short but the test's end.
                if (stopped_.wait_for(lock, perKey_, [this] { return stopping_; })) {
                    // Stopping within a key returns at once and leaves the key unanswered;
                    // wait_for releases the mutex while it waits.
                    dbus_message_unref(message);
                    return;
                }
                // Unlocked while sending, so answered() and told() are not held up by the bus.
                lock.unlock();
                DBusMessage* reply = dbus_message_new_method_return(message);
                const dbus_bool_t consumed = FALSE;
                dbus_message_append_args(reply, DBUS_TYPE_BOOLEAN, &consumed, DBUS_TYPE_INVALID);
                dbus_connection_send(connection_, reply, nullptr);
                dbus_message_unref(reply);
                // Flushed before counting, so once answered() has grown, the reply has left this
                // process.
                dbus_connection_flush(connection_);
                lock.lock();
                ++answered_;
            } else if (dbus_message_get_type(message) == DBUS_MESSAGE_TYPE_METHOD_CALL &&
                       !dbus_message_get_no_reply(message)) {
                // Any other call that wants a reply gets an error at once, so its caller does not
                // wait. Signals and replies are dropped.
                DBusMessage* reply = dbus_message_new_error(message, DBUS_ERROR_UNKNOWN_METHOD, "not a key listener's");
                dbus_connection_send(connection_, reply, nullptr);
                dbus_message_unref(reply);
                dbus_connection_flush(connection_);
            }
            dbus_message_unref(message);
        }
        if (!dbus_connection_get_is_connected(connection_))
            return;
        pollfd watched[2] = {{wake_, POLLIN, 0}, {descriptor, POLLIN, 0}};
        // No timeout: only a message or the eventfd wakes the thread. An interrupted poll loops
        // again, and any other failure ends the thread.
        if (::poll(watched, 2, -1) < 0 && errno != EINTR)
            return;
        if (watched[0].revents)
            return;
    }
}

} // namespace parlane::testing
