#include "platform/clipboard/X11Clipboard.h"

#include "platform/async/Worker.h"
#include "platform/clipboard/AnswerBudget.h"
#include "platform/log/Logger.h"

#include <xcb/xcb.h>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <numeric>
#include <optional>
#include <utility>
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
using Text = std::shared_ptr<const std::string>;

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

// A larger text goes in parts of this size, one each time the requestor has taken the last (ICCCM's INCR).
constexpr std::size_t kPartBytes = 256 * 1024;
// Transfers in parts under way at once; a further request for a large text is refused until one ends.
constexpr std::size_t kMostTransfers = 4;
// A requestor that takes no part for this long has gone away or stalled: its transfer is dropped.
constexpr std::chrono::seconds kTransferStall{5};
// What a read of another program's text may hold before it gives up: far beyond any dictation.
constexpr std::size_t kMostReadBytes = 256 * 1024 * 1024;

// Where a read of another program's text fell silent, if it did.
enum class Silence { none, beforeAnswer, midway };

} // namespace

// Two connections, one window. The serving thread reads every event of the first, which owns the selection;
// the main thread and the readers send their requests on it too (xcb is thread-safe) and wait, bounded, for what
// the thread hands over. The serving thread writes only on the second, `answers`: a write that waits for the server reads
// whatever has come meanwhile into the writing connection's queue, and on the first, under a flood of requests,
// that would be the flood. The first connection is thus read one buffer at a time, as fast as it is handled.
struct X11Clipboard::Connection {
    xcb_connection_t* connection = nullptr;
    xcb_connection_t* answers = nullptr;
    xcb_window_t window = 0;
    std::uint32_t maxPropertyBytes = 0;

    xcb_atom_t clipboard = 0, targets = 0, timestamp = 0, utf8 = 0, text = 0, textPlainUtf8 = 0, incr = 0,
               clock = 0, incoming = 0, clipboardManager = 0, saveTargets = 0, saving = 0, multiple = 0;

    int wake = -1;
    std::atomic<bool> stopping{false};
    std::thread thread;

    // One read of another program's text at a time: they share `read`.
    std::mutex reading;
    mutable std::mutex mutex;
    std::condition_variable changed;
    // What our last claim put on the clipboard (none: a clear), and its time. Whether the claim still holds is
    // the server's to say: once another program owns the selection, requests go to it, so a lost claim needs no
    // bookkeeping here. Shared with the transfers that serve it, which outlive a newer claim.
    Text owned;
    xcb_timestamp_t ownedSince = XCB_CURRENT_TIME;
    // Server times: the n-th property change on our clock property answers the n-th request for the time.
    std::uint64_t clocksAsked = 0, clocksSeen = 0;
    xcb_timestamp_t lastClock = XCB_CURRENT_TIME;
    // The one conversion of another program's selection under way.
    struct Read {
        xcb_timestamp_t time = XCB_CURRENT_TIME;
        xcb_atom_t target = 0;
        bool pending = false, answered = false, done = false, refused = false, incremental = false;
        // As they came: joined by the reader, so that the serving thread never copies what it has taken (a
        // growing string's copy of tens of MiB would hold it longer than an owner may stay silent).
        std::vector<std::string> parts;
        std::size_t size = 0;
        Deadline heard; // when the owner last sent something
    } read;
    // The clipboard manager's answer to our request to save the text (none: not yet).
    struct Save {
        bool pending = false;
        std::optional<bool> saved;
    } save;
    bool broken = false;

    // The serving thread's own: what it may still write, and our large texts going out in parts (ICCCM's INCR).
    AnswerBudget budget{std::chrono::steady_clock::now()};
    struct Transfer {
        xcb_window_t requestor = 0;
        xcb_atom_t property = 0;
        xcb_atom_t type = 0;
        Text text;
        std::size_t sent = 0;
        Deadline stalls;
    };
    std::vector<Transfer> transfers;

    Connection()
    {
        int screenNumber = 0;
        connection = xcb_connect(nullptr, &screenNumber);
        answers = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(connection) || xcb_connection_has_error(answers)) {
            xcb_disconnect(connection);
            xcb_disconnect(answers);
            connection = answers = nullptr;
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
        // The most one property change can carry: the request header and its fields take 24 bytes.
        maxPropertyBytes = xcb_get_maximum_request_length(connection) * 4 - 24;

        const std::array<std::pair<xcb_atom_t*, const char*>, 13> names{{{&clipboard, "CLIPBOARD"},
                                                                         {&targets, "TARGETS"},
                                                                         {&timestamp, "TIMESTAMP"},
                                                                         {&utf8, "UTF8_STRING"},
                                                                         {&text, "TEXT"},
                                                                         {&textPlainUtf8, "text/plain;charset=utf-8"},
                                                                         {&incr, "INCR"},
                                                                         {&clock, "_PARLANE_CLOCK"},
                                                                         {&incoming, "_PARLANE_CLIPBOARD"},
                                                                         {&clipboardManager, "CLIPBOARD_MANAGER"},
                                                                         {&saveTargets, "SAVE_TARGETS"},
                                                                         {&saving, "_PARLANE_SAVE_TARGETS"},
                                                                         {&multiple, "MULTIPLE"}}};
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
        xcb_disconnect(answers);
        xcb_disconnect(connection); // the server drops our ownership with the connection
    }

    // The serving thread may be asleep in poll() while a reply wait or a write on the main thread has already
    // taken its events off the socket into xcb's queue.
    void poke() const
    {
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto written = ::write(wake, &one, sizeof one);
    }

    void serve()
    {
        std::array<pollfd, 3> fds{{{xcb_get_file_descriptor(connection), POLLIN, 0},
                                   {xcb_get_file_descriptor(answers), POLLIN, 0},
                                   {wake, POLLIN, 0}}};
        while (!stopping) {
            // A bounded turn on the first connection, so that the answers' own events and writes keep their turn
            // while a flood lasts.
            bool busy = false;
            for (int turn = 0; turn < 256; ++turn) {
                xcb_generic_event_t* event = xcb_poll_for_event(connection);
                if (!event)
                    break;
                handle(event);
                std::free(event);
                busy = true;
            }
            while (xcb_generic_event_t* event = xcb_poll_for_event(answers)) {
                handle(event);
                std::free(event);
                busy = true;
            }
            dropStalledTransfers();
            // What a flush read meanwhile is queued where poll() does not see it.
            xcb_flush(answers);
            while (xcb_generic_event_t* event = xcb_poll_for_queued_event(answers)) {
                handle(event);
                std::free(event);
                busy = true;
            }
            if (xcb_connection_has_error(connection) || xcb_connection_has_error(answers)) {
                std::lock_guard lock(mutex);
                broken = true;
                changed.notify_all();
                return;
            }
            if (busy)
                continue;
            ::poll(fds.data(), fds.size(), pollTimeout());
            if (fds[2].revents & POLLIN) {
                std::uint64_t count = 0;
                [[maybe_unused]] const auto got = ::read(wake, &count, sizeof count);
            }
        }
    }

    void handle(xcb_generic_event_t* event)
    {
        switch (event->response_type & 0x7F) {
        case 0: failed(*reinterpret_cast<xcb_generic_error_t*>(event)); break;
        case XCB_SELECTION_REQUEST: answer(*reinterpret_cast<xcb_selection_request_event_t*>(event)); break;
        case XCB_PROPERTY_NOTIFY: {
            const auto& change = *reinterpret_cast<xcb_property_notify_event_t*>(event);
            if (change.window != window) {
                if (change.state == XCB_PROPERTY_DELETE)
                    sendPart(change.window, change.atom);
            } else if (change.atom == clock) {
                std::lock_guard lock(mutex);
                ++clocksSeen;
                lastClock = change.time;
                changed.notify_all();
            } else if (change.atom == incoming && change.state == XCB_PROPERTY_NEW_VALUE) {
                takeChunk();
            }
            break;
        }
        case XCB_SELECTION_NOTIFY: {
            const auto& notify = *reinterpret_cast<xcb_selection_notify_event_t*>(event);
            if (notify.selection == clipboardManager)
                managerAnswered(notify);
            else
                converted(notify);
            break;
        }
        default: break; // losing the selection and the like
        }
    }

    // A requestor's window that went away ends what we were sending there; other errors need nothing.
    void failed(const xcb_generic_error_t& error)
    {
        if (error.error_code == XCB_WINDOW)
            endTransfers([&](const Transfer& transfer) { return transfer.requestor == error.resource_id; });
    }

    void answer(const xcb_selection_request_event_t& request)
    {
        // Beyond what the budget allows, a request gets no answer at all: a flood costs us no writes.
        if (!budget.admits(std::chrono::steady_clock::now()))
            return;
        // Requests stamped before our claim are served too: our claims carry the newest time, and most
        // programs stamp their requests with the last event they saw (Qt and GTK do), which may be older.
        Text served;
        xcb_timestamp_t since = XCB_CURRENT_TIME;
        {
            std::lock_guard lock(mutex);
            if (owned && request.selection == clipboard && request.owner == window)
                served = owned;
            since = ownedSince;
        }
        // Obsolete clients name no property: the target is the property then.
        const xcb_atom_t property = request.property == XCB_NONE ? request.target : request.property;
        bool answered = false;
        std::size_t written = 0;
        if (served && request.target == multiple && request.property != XCB_NONE)
            answered = putSeveral(request.requestor, request.property, served, since, written);
        else if (served)
            answered = put(request.requestor, request.target, property, served, since, written);
        xcb_selection_notify_event_t notify{};
        notify.response_type = XCB_SELECTION_NOTIFY;
        notify.time = request.time;
        notify.requestor = request.requestor;
        notify.selection = request.selection;
        notify.target = request.target;
        notify.property = answered ? property : XCB_NONE;
        xcb_send_event(answers, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT,
                       reinterpret_cast<const char*>(&notify));
        budget.charge(written);
    }

    // Our text (or what is known of it) as `target` into the requestor's property; false for a target we do not
    // offer, or a large text while too many transfers are under way.
    bool put(xcb_window_t requestor, xcb_atom_t target, xcb_atom_t property, const Text& served,
             xcb_timestamp_t since, std::size_t& written)
    {
        if (target == targets) {
            const std::array<xcb_atom_t, 6> offered{targets, timestamp, multiple, utf8, textPlainUtf8, text};
            xcb_change_property(answers, XCB_PROP_MODE_REPLACE, requestor, property, XCB_ATOM_ATOM, 32,
                                offered.size(), offered.data());
            return true;
        }
        if (target == timestamp) {
            xcb_change_property(answers, XCB_PROP_MODE_REPLACE, requestor, property, XCB_ATOM_INTEGER, 32, 1, &since);
            return true;
        }
        if (target != utf8 && target != text && target != textPlainUtf8)
            return false;
        const xcb_atom_t type = target == textPlainUtf8 ? textPlainUtf8 : utf8;
        if (served->size() > partBytes()) // its parts go at the requestor's pace, a few transfers at a time
            return startTransfer(requestor, property, type, served);
        xcb_change_property(answers, XCB_PROP_MODE_REPLACE, requestor, property, type, 8,
                            std::uint32_t(served->size()), served->data());
        written += served->size();
        return true;
    }

    // Several targets in one request (ICCCM's MULTIPLE, as the clipboard managers of GNOME and Xfce save a text):
    // the requestor's property lists them in pairs with a property for each, and a pair that could not be filled
    // gets none for its property.
    bool putSeveral(xcb_window_t requestor, xcb_atom_t listed, const Text& served, xcb_timestamp_t since,
                    std::size_t& written)
    {
        Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
            answers, xcb_get_property(answers, 0, requestor, listed, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024), nullptr));
        if (!reply || reply->format != 32)
            return false;
        const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply.get()));
        const auto count = std::size_t(xcb_get_property_value_length(reply.get())) / sizeof(xcb_atom_t);
        std::vector<xcb_atom_t> pairs(atoms, atoms + count - count % 2);
        for (std::size_t i = 0; i < pairs.size(); i += 2)
            if (pairs[i + 1] == XCB_NONE || !put(requestor, pairs[i], pairs[i + 1], served, since, written))
                pairs[i + 1] = XCB_NONE;
        xcb_change_property(answers, XCB_PROP_MODE_REPLACE, requestor, listed, reply->type, 32,
                            std::uint32_t(pairs.size()), pairs.data());
        return true;
    }

    static auto goingTo(xcb_window_t requestor, xcb_atom_t property)
    {
        return [=](const Transfer& t) { return t.requestor == requestor && t.property == property; };
    }

    // Texts up to this size go in one property; larger ones in parts of it, as the toolkits do.
    std::size_t partBytes() const { return std::min<std::size_t>(kPartBytes, maxPropertyBytes); }

    // The INCR answer: the property names the type INCR and a lower bound of the size; the parts follow as
    // the requestor deletes each (we watch its window's properties meanwhile), an empty part last.
    bool startTransfer(xcb_window_t requestor, xcb_atom_t property, xcb_atom_t type, Text served)
    {
        // A new request into the same property replaces the transfer that was going there.
        std::erase_if(transfers, goingTo(requestor, property));
        if (transfers.size() >= kMostTransfers)
            return false;
        const std::uint32_t watch = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_change_window_attributes(answers, requestor, XCB_CW_EVENT_MASK, &watch);
        const auto size = std::uint32_t(std::min<std::size_t>(served->size(), UINT32_MAX));
        xcb_change_property(answers, XCB_PROP_MODE_REPLACE, requestor, property, incr, 32, 1, &size);
        transfers.push_back({requestor, property, type, std::move(served), 0,
                             std::chrono::steady_clock::now() + kTransferStall});
        return true;
    }

    // The requestor took what was in `property`: the next part goes there (an empty one ends the transfer).
    void sendPart(xcb_window_t requestor, xcb_atom_t property)
    {
        const auto transfer = std::find_if(transfers.begin(), transfers.end(), goingTo(requestor, property));
        if (transfer == transfers.end())
            return;
        const std::size_t length = std::min(partBytes(), transfer->text->size() - transfer->sent);
        xcb_change_property(answers, XCB_PROP_MODE_REPLACE, requestor, property, transfer->type, 8,
                            std::uint32_t(length), transfer->text->data() + transfer->sent);
        transfer->sent += length;
        transfer->stalls = std::chrono::steady_clock::now() + kTransferStall;
        if (length == 0)
            endTransfers(goingTo(requestor, property));
    }

    template <typename Which>
    void endTransfers(Which which)
    {
        std::vector<xcb_window_t> ended;
        for (const Transfer& transfer : transfers)
            if (which(transfer))
                ended.push_back(transfer.requestor);
        std::erase_if(transfers, which);
        // Stop watching a window once nothing more goes there.
        for (const xcb_window_t requestor : ended) {
            const bool stillUsed = std::any_of(transfers.begin(), transfers.end(),
                                               [&](const Transfer& t) { return t.requestor == requestor; });
            if (!stillUsed) {
                const std::uint32_t none = XCB_EVENT_MASK_NO_EVENT;
                xcb_change_window_attributes(answers, requestor, XCB_CW_EVENT_MASK, &none);
            }
        }
    }

    void dropStalledTransfers()
    {
        if (transfers.empty())
            return;
        const auto now = std::chrono::steady_clock::now();
        endTransfers([&](const Transfer& t) { return t.stalls <= now; });
    }

    // Sleeps until the next stall is due, when a transfer is under way.
    int pollTimeout() const
    {
        if (transfers.empty())
            return -1;
        Deadline first = transfers.front().stalls;
        for (const Transfer& transfer : transfers)
            first = std::min(first, transfer.stalls);
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(first - std::chrono::steady_clock::now());
        return int(std::clamp<std::chrono::milliseconds::rep>(left.count(), 0, 60'000));
    }

    // Reads and deletes our incoming property; none when it is gone.
    std::optional<std::pair<xcb_atom_t, std::string>> takeIncoming()
    {
        // On the serving thread's own connection: a wait for a reply reads what comes before it into the queue.
        Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
            answers, xcb_get_property(answers, 1, window, incoming, XCB_GET_PROPERTY_TYPE_ANY, 0, UINT32_MAX / 4),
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
            read.answered = true;
            read.heard = std::chrono::steady_clock::now();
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
            read.heard = std::chrono::steady_clock::now();
            return;
        }
        read.done = true;
        read.refused = !value;
        if (value)
            read.parts.push_back(std::move(value->second));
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
        } else if (read.size + chunk->second.size() > kMostReadBytes) {
            read.done = read.refused = true;
            changed.notify_all();
        } else {
            read.size += chunk->second.size();
            read.parts.push_back(std::move(chunk->second));
            read.heard = std::chrono::steady_clock::now();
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
        poke();
        lock.lock();
        if (!changed.wait_until(lock, deadline, [&] { return clocksSeen >= mine || broken || stopping; }) || broken ||
            stopping)
            return std::nullopt;
        return lastClock;
    }

    xcb_window_t owner() const { return ownerOf(clipboard); }

    xcb_window_t ownerOf(xcb_atom_t selection) const
    {
        Reply<xcb_get_selection_owner_reply_t> reply(
            xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, selection), nullptr));
        poke();
        return reply ? reply->owner : XCB_NONE;
    }

    // The class a window's WM_CLASS names (its instance name when the class is empty); "" without one, or once the
    // window is gone.
    std::string windowClass(xcb_window_t of) const
    {
        Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
            connection, xcb_get_property(connection, 0, of, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 64), nullptr));
        poke();
        if (!reply)
            return {};
        // "instance\0class\0"
        const std::string value(static_cast<const char*>(xcb_get_property_value(reply.get())),
                                std::size_t(xcb_get_property_value_length(reply.get())));
        const std::string instance = value.substr(0, value.find('\0'));
        const std::string rest = instance.size() < value.size() ? value.substr(instance.size() + 1) : std::string();
        const std::string name = rest.substr(0, rest.find('\0'));
        return name.empty() ? instance : name;
    }

    // What our last claim put on the clipboard, while it holds.
    Text ours() const
    {
        if (owner() != window)
            return nullptr;
        std::lock_guard lock(mutex);
        return owned;
    }

    // Another program's selection converted to `target`: the bytes, or none when it refused, or gave no first
    // answer within `firstAnswer`, or then fell silent for `silence` before it had sent all (`silent` then says
    // which). Each part it sends gives it another `silence`.
    std::optional<std::string> convert(xcb_atom_t target, xcb_timestamp_t time, std::chrono::milliseconds silence,
                                       std::chrono::milliseconds firstAnswer, Silence& silent)
    {
        std::unique_lock lock(mutex);
        read = Read{};
        read.time = time;
        read.target = target;
        read.pending = true;
        const Deadline asked = std::chrono::steady_clock::now();
        lock.unlock();
        xcb_delete_property(connection, window, incoming);
        xcb_convert_selection(connection, window, clipboard, target, incoming, time);
        xcb_flush(connection);
        poke();
        lock.lock();
        const auto ended = [&] { return read.done || broken || stopping; };
        const auto due = [&] { return read.answered ? read.heard + silence : asked + firstAnswer; };
        while (!changed.wait_until(lock, due(), ended))
            if (std::chrono::steady_clock::now() >= due())
                break;
        const bool done = read.done && !stopping;
        read.pending = false;
        silent = done ? Silence::none : read.answered ? Silence::midway : Silence::beforeAnswer;
        std::vector<std::string> parts = std::exchange(read.parts, {});
        const bool refused = read.refused;
        lock.unlock();
        if (!done || refused)
            return std::nullopt;
        std::string data;
        data.reserve(std::accumulate(parts.begin(), parts.end(), std::size_t(0),
                                     [](std::size_t sum, const std::string& part) { return sum + part.size(); }));
        for (const std::string& part : parts)
            data += part;
        return data;
    }

    // Asks the clipboard manager to copy what we own (ICCCM's SAVE_TARGETS, naming the targets it should keep),
    // which it reads from us as any program does, and waits until it answers.
    HandOver handOver(Deadline deadline)
    {
        {
            std::lock_guard lock(mutex);
            if (!owned)
                return HandOver::notOurs;
        }
        if (owner() != window)
            return HandOver::notOurs;
        if (ownerOf(clipboardManager) == XCB_NONE)
            return HandOver::noManager;
        const auto time = serverTime(deadline);
        if (!time)
            return HandOver::notSaved;
        const std::array<xcb_atom_t, 2> kept{utf8, textPlainUtf8};
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, saving, XCB_ATOM_ATOM, 32, kept.size(),
                            kept.data());
        std::unique_lock lock(mutex);
        save = Save{true, std::nullopt};
        lock.unlock();
        xcb_convert_selection(connection, window, clipboardManager, saveTargets, saving, *time);
        xcb_flush(connection);
        poke();
        lock.lock();
        changed.wait_until(lock, deadline, [&] { return save.saved || broken || stopping; });
        save.pending = false;
        return save.saved.value_or(false) ? HandOver::saved : HandOver::notSaved;
    }

    // The manager's answer names our property when it has the text, none when it could not take it.
    void managerAnswered(const xcb_selection_notify_event_t& notify)
    {
        std::lock_guard lock(mutex);
        if (!save.pending || notify.requestor != window || notify.target != saveTargets)
            return;
        save.saved = notify.property != XCB_NONE;
        changed.notify_all();
    }

    void claim(Text value, Deadline deadline)
    {
        const xcb_window_t claimant = value ? window : XCB_NONE;
        // Without an answer in time, the current time: the server then stamps the claim itself.
        const xcb_timestamp_t time = serverTime(deadline).value_or(XCB_CURRENT_TIME);
        {
            std::lock_guard lock(mutex);
            owned = std::move(value);
            ownedSince = time;
        }
        xcb_set_selection_owner(connection, claimant, clipboard, time);
        // The round trip also means the claim is in force when this returns.
        if (owner() != claimant && claimant != XCB_NONE) {
            std::lock_guard lock(mutex);
            owned.reset();
        }
    }
};

X11Clipboard::X11Clipboard(std::chrono::milliseconds silenceBound, std::chrono::milliseconds firstAnswerBound)
    : x11_(std::make_shared<Connection>()), silenceBound_(silenceBound),
      firstAnswerBound_(std::max(firstAnswerBound, silenceBound))
{
    if (!x11_->connection)
        x11_.reset();
}

X11Clipboard::~X11Clipboard()
{
    if (!x11_)
        return;
    // A read under way on a worker ends now and lets the connection go when it returns.
    {
        std::lock_guard lock(x11_->mutex);
        x11_->stopping = true;
        x11_->changed.notify_all();
    }
    x11_->poke();
}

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
    return read(*x11_, silenceBound_, firstAnswerBound_);
}

QCoro::Task<std::optional<std::string>> X11Clipboard::textAside() const
{
    if (!x11_)
        co_return std::nullopt;
    auto job = [x11 = x11_, silence = silenceBound_, first = firstAnswerBound_] { return read(*x11, silence, first); };
    co_return co_await onWorker(job);
}

std::optional<std::string> X11Clipboard::read(Connection& x11, std::chrono::milliseconds silence,
                                               std::chrono::milliseconds firstAnswer)
{
    const std::lock_guard reading(x11.reading);
    const xcb_window_t owner = x11.owner();
    if (owner == XCB_NONE)
        return std::nullopt;
    if (owner == x11.window) {
        Text owned;
        {
            std::lock_guard lock(x11.mutex);
            owned = x11.owned;
        }
        return owned ? std::optional(*owned) : std::nullopt;
    }
    const auto time = x11.serverTime(std::chrono::steady_clock::now() + firstAnswer);
    if (!time)
        return std::nullopt;
    // What was on the clipboard is lost to whoever wanted it (the delivery gives nothing back): say whose it was.
    const auto unread = [&](Silence silent) {
        if (x11.stopping)
            return;
        const std::string name = x11.windowClass(owner);
        const std::string whose = name.empty() ? "its owner (a window with no class)"
                                               : fmt::format("its owner (window class \"{}\")", name);
        if (silent == Silence::beforeAnswer)
            logger().logf(LogLevel::warning, "the clipboard's text could not be read: {} did not answer within {} ms",
                          whose, firstAnswer.count());
        else
            logger().logf(LogLevel::warning,
                          "the clipboard's text could not be read: {} sent nothing for {} ms before its end", whose,
                          silence.count());
    };
    Silence silent = Silence::none;
    if (auto utf8 = x11.convert(x11.utf8, *time, silence, firstAnswer, silent))
        return utf8;
    if (silent != Silence::none) {
        unread(silent);
        return std::nullopt;
    }
    if (auto latin1 = x11.convert(XCB_ATOM_STRING, *time, silence, firstAnswer, silent))
        return latin1ToUtf8(*latin1);
    if (silent != Silence::none)
        unread(silent);
    return std::nullopt;
}

QCoro::Task<Clipboard::HandOver> X11Clipboard::handOverToManager()
{
    if (!x11_)
        co_return HandOver::notOurs;
    auto job = [x11 = x11_] { return x11->handOver(std::chrono::steady_clock::now() + kHandOverBound); };
    const HandOver handed = co_await onWorker(job);
    switch (handed) {
    case HandOver::notOurs: break;
    case HandOver::noManager: logger().notice("no clipboard manager runs: the clipboard's text ends with us"); break;
    case HandOver::saved: logger().notice("the clipboard manager has copied the clipboard's text"); break;
    case HandOver::notSaved:
        logger().logf(LogLevel::warning,
                      "the clipboard manager did not copy the clipboard's text within {} ms: it ends with us",
                      kHandOverBound.count());
        break;
    }
    co_return handed;
}

void X11Clipboard::setText(std::string text)
{
    if (!x11_)
        return;
    x11_->claim(std::make_shared<const std::string>(std::move(text)), std::chrono::steady_clock::now() + silenceBound_);
    if (!x11_->ours())
        logger().warning("another program holds a newer claim on the clipboard; the text is not on it");
}

void X11Clipboard::clear()
{
    if (x11_)
        x11_->claim(nullptr, std::chrono::steady_clock::now() + silenceBound_);
}

bool X11Clipboard::holds(const std::string& text) const
{
    if (!x11_)
        return false;
    const Text ours = x11_->ours();
    return ours && *ours == text;
}

} // namespace parlane::platform
