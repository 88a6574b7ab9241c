#include "platform/clipboard/X11Clipboard.h"

#include "platform/log/Logger.h"

#include <xcb/xcb.h>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace parlane::platform {

namespace {

const Logger& logger()
{
    static const Logger log("Clipboard");
    return log;
}

using Deadline = std::chrono::steady_clock::time_point;

struct FreeReply {
    void operator()(void* reply) const { std::free(reply); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeReply>;

std::string latin1ToUtf8(const std::string& latin1)
{
    std::string out;
    out.reserve(latin1.size());
    for (const unsigned char c : latin1) {
        if (c < 0x80) {
            out += char(c);
        } else {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

} // namespace

// One connection, one window. The serving thread reads every event of the connection; the main thread sends
// its requests on the same connection (xcb is thread-safe) and waits, bounded, for what the thread hands over.
struct X11Clipboard::Connection {
    xcb_connection_t* connection = nullptr;
    xcb_window_t window = 0;
    std::uint32_t maxPropertyBytes = 0;

    xcb_atom_t clipboard = 0, targets = 0, timestamp = 0, utf8 = 0, text = 0, textPlainUtf8 = 0, incr = 0,
               clock = 0, incoming = 0;

    int wake = -1;
    std::atomic<bool> stopping{false};
    std::thread thread;

    mutable std::mutex mutex;
    std::condition_variable changed;
    // What our last claim put on the clipboard (`owns`: a text, not a clear), and its time. Whether the claim
    // still holds is the server's to say: once another program owns the selection, requests go to it, so a
    // lost claim needs no bookkeeping here.
    std::string owned;
    bool owns = false;
    xcb_timestamp_t ownedSince = XCB_CURRENT_TIME;
    // Server times: the n-th property change on our clock property answers the n-th request for the time.
    std::uint64_t clocksAsked = 0, clocksSeen = 0;
    xcb_timestamp_t lastClock = XCB_CURRENT_TIME;
    // The one conversion of another program's selection under way.
    struct Read {
        xcb_timestamp_t time = XCB_CURRENT_TIME;
        xcb_atom_t target = 0;
        bool pending = false, done = false, refused = false, incremental = false;
        std::string data;
    } read;
    bool broken = false;

    Connection()
    {
        int screenNumber = 0;
        connection = xcb_connect(nullptr, &screenNumber);
        if (xcb_connection_has_error(connection)) {
            xcb_disconnect(connection);
            connection = nullptr;
            return;
        }
        const xcb_setup_t* setup = xcb_get_setup(connection);
        auto screens = xcb_setup_roots_iterator(setup);
        for (int i = 0; i < screenNumber && screens.rem > 1; ++i)
            xcb_screen_next(&screens);
        window = xcb_generate_id(connection);
        const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screens.data->root, -1, -1, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);
        // Whole texts in one property; the request header and its fields take 24 bytes.
        maxPropertyBytes = xcb_get_maximum_request_length(connection) * 4 - 24;

        const std::array<std::pair<xcb_atom_t*, const char*>, 9> names{{{&clipboard, "CLIPBOARD"},
                                                                         {&targets, "TARGETS"},
                                                                         {&timestamp, "TIMESTAMP"},
                                                                         {&utf8, "UTF8_STRING"},
                                                                         {&text, "TEXT"},
                                                                         {&textPlainUtf8, "text/plain;charset=utf-8"},
                                                                         {&incr, "INCR"},
                                                                         {&clock, "_PARLANE_CLOCK"},
                                                                         {&incoming, "_PARLANE_CLIPBOARD"}}};
        std::array<xcb_intern_atom_cookie_t, names.size()> cookies{};
        for (std::size_t i = 0; i < names.size(); ++i)
            cookies[i] = xcb_intern_atom(connection, 0, std::uint16_t(std::strlen(names[i].second)), names[i].second);
        for (std::size_t i = 0; i < names.size(); ++i) {
            Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(connection, cookies[i], nullptr));
            *names[i].first = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        }
        xcb_flush(connection);
        wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        thread = std::thread([this] { serve(); });
    }

    ~Connection()
    {
        if (!connection)
            return;
        stopping = true;
        poke();
        thread.join();
        ::close(wake);
        xcb_disconnect(connection); // the server drops our ownership with the connection
    }

    // The serving thread may be asleep in poll() while a reply wait on the main thread has already taken
    // its events off the socket into xcb's queue.
    void poke() const
    {
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto written = ::write(wake, &one, sizeof one);
    }

    void serve()
    {
        std::array<pollfd, 2> fds{{{xcb_get_file_descriptor(connection), POLLIN, 0}, {wake, POLLIN, 0}}};
        while (!stopping) {
            while (xcb_generic_event_t* event = xcb_poll_for_event(connection)) {
                handle(event);
                std::free(event);
            }
            if (xcb_connection_has_error(connection)) {
                std::lock_guard lock(mutex);
                broken = true;
                changed.notify_all();
                return;
            }
            ::poll(fds.data(), fds.size(), -1);
            if (fds[1].revents & POLLIN) {
                std::uint64_t count = 0;
                [[maybe_unused]] const auto got = ::read(wake, &count, sizeof count);
            }
        }
    }

    void handle(xcb_generic_event_t* event)
    {
        switch (event->response_type & 0x7F) {
        case XCB_SELECTION_REQUEST: answer(*reinterpret_cast<xcb_selection_request_event_t*>(event)); break;
        case XCB_PROPERTY_NOTIFY: {
            const auto& change = *reinterpret_cast<xcb_property_notify_event_t*>(event);
            if (change.window != window)
                break;
            if (change.atom == clock) {
                std::lock_guard lock(mutex);
                ++clocksSeen;
                lastClock = change.time;
                changed.notify_all();
            } else if (change.atom == incoming && change.state == XCB_PROPERTY_NEW_VALUE) {
                takeChunk();
            }
            break;
        }
        case XCB_SELECTION_NOTIFY: converted(*reinterpret_cast<xcb_selection_notify_event_t*>(event)); break;
        default: break; // losing the selection, errors of requests to windows that went away, and the like
        }
    }

    void answer(const xcb_selection_request_event_t& request)
    {
        // Requests stamped before our claim are served too: our claims carry the newest time, and most
        // programs stamp their requests with the last event they saw (Qt and GTK do), which may be older.
        std::optional<std::string> served;
        xcb_timestamp_t since = XCB_CURRENT_TIME;
        {
            std::lock_guard lock(mutex);
            if (owns && request.selection == clipboard && request.owner == window)
                served = owned;
            since = ownedSince;
        }
        // Obsolete clients name no property: the target is the property then.
        const xcb_atom_t property = request.property == XCB_NONE ? request.target : request.property;
        bool answered = false;
        if (served) {
            if (request.target == targets) {
                const std::array<xcb_atom_t, 5> offered{targets, timestamp, utf8, textPlainUtf8, text};
                xcb_change_property(connection, XCB_PROP_MODE_REPLACE, request.requestor, property, XCB_ATOM_ATOM, 32,
                                    offered.size(), offered.data());
                answered = true;
            } else if (request.target == timestamp) {
                xcb_change_property(connection, XCB_PROP_MODE_REPLACE, request.requestor, property,
                                    XCB_ATOM_INTEGER, 32, 1, &since);
                answered = true;
            } else if ((request.target == utf8 || request.target == text || request.target == textPlainUtf8) &&
                       served->size() <= maxPropertyBytes) {
                const xcb_atom_t type = request.target == textPlainUtf8 ? textPlainUtf8 : utf8;
                xcb_change_property(connection, XCB_PROP_MODE_REPLACE, request.requestor, property, type, 8,
                                    std::uint32_t(served->size()), served->data());
                answered = true;
            }
        }
        xcb_selection_notify_event_t notify{};
        notify.response_type = XCB_SELECTION_NOTIFY;
        notify.time = request.time;
        notify.requestor = request.requestor;
        notify.selection = request.selection;
        notify.target = request.target;
        notify.property = answered ? property : XCB_NONE;
        xcb_send_event(connection, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT,
                       reinterpret_cast<const char*>(&notify));
        xcb_flush(connection);
    }

    // Reads and deletes our incoming property; none when it is gone.
    std::optional<std::pair<xcb_atom_t, std::string>> takeIncoming()
    {
        Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
            connection,
            xcb_get_property(connection, 1, window, incoming, XCB_GET_PROPERTY_TYPE_ANY, 0, UINT32_MAX / 4),
            nullptr));
        if (!reply || reply->type == XCB_NONE)
            return std::nullopt;
        const auto* bytes = static_cast<const char*>(xcb_get_property_value(reply.get()));
        return std::pair{reply->type, std::string(bytes, std::size_t(xcb_get_property_value_length(reply.get())))};
    }

    void converted(const xcb_selection_notify_event_t& notify)
    {
        {
            std::lock_guard lock(mutex);
            const bool sameTime = notify.time == read.time || notify.time == XCB_CURRENT_TIME;
            if (!read.pending || read.done || notify.requestor != window || !sameTime || notify.target != read.target)
                return; // an answer to a read we stopped waiting for
            if (notify.property == XCB_NONE) {
                read.done = read.refused = true;
                changed.notify_all();
                return;
            }
        }
        auto value = takeIncoming(); // deleting it asks an incremental sender for its first part
        std::lock_guard lock(mutex);
        if (!read.pending || read.done)
            return;
        if (value && value->first == incr) {
            read.incremental = true;
            return;
        }
        read.done = true;
        read.refused = !value;
        if (value)
            read.data = std::move(value->second);
        changed.notify_all();
    }

    void takeChunk()
    {
        {
            std::lock_guard lock(mutex);
            if (!read.pending || read.done || !read.incremental)
                return;
        }
        auto chunk = takeIncoming();
        if (!chunk)
            return; // our own delete's notice
        std::lock_guard lock(mutex);
        if (!read.pending || read.done)
            return;
        if (chunk->second.empty()) {
            read.done = true; // an empty part ends the transfer
            changed.notify_all();
        } else {
            read.data += chunk->second;
        }
    }

    // A fresh server time: the time of a zero-length change of a property on our window.
    std::optional<xcb_timestamp_t> serverTime(Deadline deadline)
    {
        std::unique_lock lock(mutex);
        const std::uint64_t mine = ++clocksAsked;
        lock.unlock();
        xcb_change_property(connection, XCB_PROP_MODE_APPEND, window, clock, XCB_ATOM_INTEGER, 32, 0, nullptr);
        xcb_flush(connection);
        lock.lock();
        if (!changed.wait_until(lock, deadline, [&] { return clocksSeen >= mine || broken; }) || broken)
            return std::nullopt;
        return lastClock;
    }

    xcb_window_t owner() const
    {
        Reply<xcb_get_selection_owner_reply_t> reply(
            xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, clipboard), nullptr));
        poke();
        return reply ? reply->owner : XCB_NONE;
    }

    // Another program's selection converted to `target`: the bytes, or none when it refused or did not
    // answer by the deadline (`timedOut` then set).
    std::optional<std::string> convert(xcb_atom_t target, xcb_timestamp_t time, Deadline deadline, bool& timedOut)
    {
        std::unique_lock lock(mutex);
        read = Read{};
        read.time = time;
        read.target = target;
        read.pending = true;
        lock.unlock();
        xcb_delete_property(connection, window, incoming);
        xcb_convert_selection(connection, window, clipboard, target, incoming, time);
        xcb_flush(connection);
        lock.lock();
        const bool done = changed.wait_until(lock, deadline, [&] { return read.done || broken; }) && read.done;
        read.pending = false;
        timedOut = !done;
        if (!done || read.refused)
            return std::nullopt;
        return std::move(read.data);
    }

    void claim(xcb_window_t owner, const std::string& value, Deadline deadline)
    {
        // Without an answer in time, the current time: the server then stamps the claim itself.
        const xcb_timestamp_t time = serverTime(deadline).value_or(XCB_CURRENT_TIME);
        {
            std::lock_guard lock(mutex);
            owns = owner != XCB_NONE;
            owned = owns ? value : std::string();
            ownedSince = time;
        }
        xcb_set_selection_owner(connection, owner, clipboard, time);
        // The round trip also means the claim is in force when this returns.
        if (this->owner() != owner && owner != XCB_NONE) {
            std::lock_guard lock(mutex);
            owns = false;
            owned.clear();
        }
    }
};

X11Clipboard::X11Clipboard(std::chrono::milliseconds readBound)
    : x11_(std::make_unique<Connection>()), readBound_(readBound)
{
    if (!x11_->connection)
        x11_.reset();
}

X11Clipboard::~X11Clipboard() = default;

bool X11Clipboard::connected() const
{
    return x11_ != nullptr;
}

unsigned long X11Clipboard::selectionOwner() const
{
    return x11_ ? x11_->owner() : 0;
}

std::optional<std::string> X11Clipboard::text() const
{
    if (!x11_)
        return std::nullopt;
    const Deadline deadline = std::chrono::steady_clock::now() + readBound_;
    const xcb_window_t owner = x11_->owner();
    if (owner == XCB_NONE)
        return std::nullopt;
    if (owner == x11_->window) {
        std::lock_guard lock(x11_->mutex);
        return x11_->owns ? std::optional(x11_->owned) : std::nullopt;
    }
    const auto time = x11_->serverTime(deadline);
    if (!time)
        return std::nullopt;
    bool timedOut = false;
    if (auto utf8 = x11_->convert(x11_->utf8, *time, deadline, timedOut))
        return utf8;
    if (timedOut) {
        logger().notice("the clipboard's owner did not answer in time; its content counts as no text");
        return std::nullopt;
    }
    if (auto latin1 = x11_->convert(XCB_ATOM_STRING, *time, deadline, timedOut))
        return latin1ToUtf8(*latin1);
    return std::nullopt;
}

void X11Clipboard::setText(const std::string& text)
{
    if (!x11_)
        return;
    x11_->claim(x11_->window, text, std::chrono::steady_clock::now() + readBound_);
    if (!holds(text))
        logger().warning("another program holds a newer claim on the clipboard; the text is not on it");
}

void X11Clipboard::clear()
{
    if (x11_)
        x11_->claim(XCB_NONE, {}, std::chrono::steady_clock::now() + readBound_);
}

bool X11Clipboard::holds(const std::string& text) const
{
    if (!x11_ || x11_->owner() != x11_->window)
        return false;
    std::lock_guard lock(x11_->mutex);
    return x11_->owns && x11_->owned == text;
}

} // namespace parlane::platform
