/*
 * Sets up X11Clipboard's two X connections, its input-only window and its atoms, runs the serving
 * thread, and holds the helpers the other sources share: server times, owner queries and claims.
 * The constructor either ends with the thread running and an eventfd to wake it, or disconnects
 * both connections, so a null `connection` means not connected. Other threads send requests on
 * `connection`, poke the eventfd, then wait on `changed` under `mutex` until the serving thread
 * records what they wait for. The destructor sets `stopping`, pokes, joins the thread, and only
 * then disconnects.
 */
#include "platform/clipboard/X11ClipboardConnection.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <xcb/res.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <utility>

namespace parlane::platform {

using namespace x11clipboard;

const Logger& clipboardLogger()
{
    // A function-local static, built once on first use even when several threads call this at the
    // same time.
    static const Logger log("Clipboard");
    return log;
}

X11Clipboard::Connection::Connection()
{
    // xcb fills in the screen that $DISPLAY names; `answers` needs no screen of its own, since
    // only `connection` makes the window.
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
    // Walks to the screen $DISPLAY named, stopping at the last one if there are fewer: with
    // screenNumber 2 and two screens, one step leaves rem at 1 and the loop ends there.
    for (int i = 0; i < screenNumber && screens.rem > 1; ++i)
        xcb_screen_next(&screens);
    window = xcb_generate_id(connection);
    const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    // A 1×1 input-only window off screen whose only event mask is property changes, so the serving
    // thread sees changes to the clock and incoming properties.
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screens.data->root, -1, -1, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);
    // The most one property change can carry: the request header and its fields take 24 bytes.
    maxPropertyBytes = xcb_get_maximum_request_length(connection) * 4 - 24;
    resourceMask = setup->resource_id_mask;
    // Asked on `answers` because processOf makes its round trips there; tellsProcesses needs
    // version 1.2 or later: 1.2 and 2.0 pass, 1.1 does not.
    if (const xcb_query_extension_reply_t* resource = xcb_get_extension_data(answers, &xcb_res_id);
        resource && resource->present) {
        Reply<xcb_res_query_version_reply_t> version(
            xcb_res_query_version_reply(answers, xcb_res_query_version(answers, 1, 2), nullptr));
        tellsProcesses = version && (version->server_major > 1 || version->server_minor >= 2);
    }

    const std::array<std::pair<xcb_atom_t*, const char*>, 15> names{{{&clipboard, "CLIPBOARD"},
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
                                                                     {&multiple, "MULTIPLE"},
                                                                     {&compoundText, "COMPOUND_TEXT"},
                                                                     {&textPlain, "text/plain"}}};
    std::array<xcb_intern_atom_cookie_t, names.size()> cookies{};
    // Every intern request goes out before any reply is awaited, so the fifteen atoms cost one
    // round trip rather than fifteen.
    for (std::size_t i = 0; i < names.size(); ++i)
        cookies[i] = xcb_intern_atom(connection, 0, std::uint16_t(std::strlen(names[i].second)), names[i].second);
    for (std::size_t i = 0; i < names.size(); ++i) {
        // An atom whose reply failed is left as NONE.
        Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(connection, cookies[i], nullptr));
        *names[i].first = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    }
    // Sends the window creation and property requests now rather than leaving them buffered until
    // the next request.
    xcb_flush(connection);
    // Without a wake-up the serving thread would sleep through the end until some X event came, and without the
    // thread nobody would answer for our text: either way the connections go, and nothing half-made stays.
    wake = FileDescriptor(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!wake) {
        clipboardLogger().logf(LogLevel::warning,
                               "cannot make the clipboard's wake-up ({}); its X connections are closed",
                               std::strerror(errno));
        disconnect();
        return;
    }
    try {
        // The thread uses `this`, so every member must be set before this point.
        thread = std::thread([this] { serve(); });
    } catch (const std::system_error& error) {
        clipboardLogger().logf(LogLevel::warning,
                               "cannot start the clipboard's serving thread ({}); its X connections are closed",
                               error.what());
        // The wake-up is closed here too: with `connection` null the destructor returns at once
        // and never joins, so nothing may be left behind.
        wake.reset();
        disconnect();
    }
}

void X11Clipboard::Connection::disconnect()
{
    xcb_disconnect(answers);
    xcb_disconnect(connection); // the server drops our window with the connection
    connection = answers = nullptr;
}

X11Clipboard::Connection::~Connection()
{
    // Not connected: there is no thread to stop or join.
    if (!connection)
        return;
    // Set before the poke so that the woken thread sees it when it checks its loop condition.
    stopping = true;
    poke();
    thread.join();
    disconnect(); // the server drops our ownership with the connection
}

void X11Clipboard::Connection::poke() const
{
    const std::uint64_t one = 1;
    // Adds one to the eventfd counter, which makes the serving thread's poll() return. The result
    // can be ignored: a non-blocking write fails only when the counter is full, and the wake-up is
    // then already pending.
    [[maybe_unused]] const auto written = ::write(wake.get(), &one, sizeof one);
}

void X11Clipboard::Connection::serve()
{
    std::array<pollfd, 3> fds{{{xcb_get_file_descriptor(connection), POLLIN, 0},
                               {xcb_get_file_descriptor(answers), POLLIN, 0},
                               {wake.get(), POLLIN, 0}}};
    while (!stopping) {
        // A bounded turn on the first connection, so that the answers' own events and writes keep their turn
        // while a flood lasts.
        bool busy = false;
        // At most 256 events per turn, so a flood on `connection` cannot starve the `answers`
        // connection.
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
        // Picks up events that the flush pulled off the socket without performing another socket
        // read.
        while (xcb_generic_event_t* event = xcb_poll_for_queued_event(answers)) {
            handle(event);
            std::free(event);
            busy = true;
        }
        // On a broken connection, waiters are told through `broken`, and the thread ends rather
        // than spinning on a dead socket.
        if (xcb_connection_has_error(connection) || xcb_connection_has_error(answers)) {
            std::lock_guard lock(mutex);
            broken = true;
            changed.notify_all();
            return;
        }
        // After handling anything, more may already be queued where poll() cannot see it, so the
        // loop goes round again without sleeping.
        if (busy)
            continue;
        ::poll(fds.data(), fds.size(), pollTimeout());
        // Reading resets the eventfd counter to zero; otherwise every later poll() would return at
        // once.
        if (fds[2].revents & POLLIN) {
            std::uint64_t count = 0;
            [[maybe_unused]] const auto got = ::read(wake.get(), &count, sizeof count);
        }
    }
}

void X11Clipboard::Connection::handle(xcb_generic_event_t* event)
{
    // Masking out 0x80 makes events delivered by another client's SendEvent, as SelectionRequest
    // and SelectionNotify usually are, match their types; type 0 is an X error.
    switch (event->response_type & 0x7F) {
    case 0: failed(*reinterpret_cast<xcb_generic_error_t*>(event)); break;
    case XCB_SELECTION_REQUEST: answer(*reinterpret_cast<xcb_selection_request_event_t*>(event)); break;
    case XCB_PROPERTY_NOTIFY: {
        const auto& change = *reinterpret_cast<xcb_property_notify_event_t*>(event);
        // On a requestor's window, only a deletion matters: it means the requestor has taken the
        // INCR part we put there.
        if (change.window != window) {
            if (change.state == XCB_PROPERTY_DELETE)
                sendPart(change.window, change.atom);
        } else if (change.atom == clock) {
            // Each change on our clock property answers one serverTime call, in order, so a
            // counter is enough to pair them.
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
        // The manager's answer to SAVE_TARGETS comes as a SelectionNotify for CLIPBOARD_MANAGER;
        // any other SelectionNotify belongs to the read under way.
        if (notify.selection == clipboardManager)
            managerAnswered(notify);
        else
            converted(notify);
        break;
    }
    default: break; // losing the selection and the like
    }
}

std::optional<xcb_timestamp_t> X11Clipboard::Connection::serverTime(Deadline deadline, std::stop_token bound,
                                                                    const Clock& bounds)
{
    // Registered before the lock is taken: a bound that has passed already runs it here.
    std::stop_callback woken(bound, [this] {
        // The lock is taken before notifying so that the wake-up cannot land between a waiter's
        // predicate check and its wait.
        std::lock_guard lock(mutex);
        changed.notify_all();
    });
    std::unique_lock lock(mutex);
    // Numbers this request: with clocksAsked at 2, mine is 3, and the wait lasts until clocksSeen
    // reaches 3.
    const std::uint64_t mine = ++clocksAsked;
    // Released during the X calls so that the serving thread can take the lock while it handles
    // events.
    lock.unlock();
    // A zero-length append changes no value but still produces a PropertyNotify carrying the
    // server's time.
    xcb_change_property(connection, XCB_PROP_MODE_APPEND, window, clock, XCB_ATOM_INTEGER, 32, 0, nullptr);
    xcb_flush(connection);
    poke();
    lock.lock();
    const auto ended = [&] { return clocksSeen >= mine || broken || stopping || bound.stop_requested(); };
    waitOn(
        lock, bounds, [&] { return deadline; }, ended);
    // A stop that arrives after the answer still returns the time; only a missing answer, a broken
    // connection or shutdown give none.
    if (clocksSeen < mine || broken || stopping)
        return std::nullopt;
    return lastClock;
}

std::optional<X11Clipboard::Selection> X11Clipboard::Connection::selectionOf(xcb_atom_t atom) const
{
    if (atom == clipboard)
        return Selection::clipboard;
    if (atom == XCB_ATOM_PRIMARY)
        return Selection::primary;
    return std::nullopt;
}

xcb_window_t X11Clipboard::Connection::owner(Selection selection) const
{
    return ownerOf(atomOf(selection));
}

xcb_window_t X11Clipboard::Connection::ownerOf(xcb_atom_t selection) const
{
    Reply<xcb_get_selection_owner_reply_t> reply(
        xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, selection), nullptr));
    // Waiting for the reply may have pulled events into xcb's queue, where the sleeping serving
    // thread would not see them.
    poke();
    return reply ? reply->owner : XCB_NONE;
}

std::string X11Clipboard::Connection::windowClass(xcb_window_t of) const
{
    // Reads at most 64 32-bit units of WM_CLASS.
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
    // For "xterm\0XTerm\0", instance is "xterm", rest is "XTerm\0", and the result is "XTerm"; a
    // value of "foo" with no NUL gives an empty rest, so "foo" is returned.
    const std::string name = rest.substr(0, rest.find('\0'));
    return name.empty() ? instance : name;
}

Text X11Clipboard::Connection::ours(Selection selection) const
{
    // The owner round trip runs before the lock is taken, so the serving thread is not blocked
    // while the server answers.
    if (owner(selection) != window)
        return nullptr;
    std::lock_guard lock(mutex);
    return held[std::size_t(selection)].owned;
}

std::uint64_t X11Clipboard::Connection::claimHeld(Selection selection) const
{
    if (owner(selection) != window)
        return 0;
    std::lock_guard lock(mutex);
    const Held& now = held[std::size_t(selection)];
    // 0 also covers a clear, whose `owned` is null.
    return now.owned ? now.claim : 0;
}

std::uint64_t X11Clipboard::Connection::markPasteChord(Selection selection)
{
    std::lock_guard lock(mutex);
    Held& now = heldOf(selection);
    // Only the first chord for a claim with text is recorded; later chords keep the earlier count.
    if (now.owned && !now.chord)
        now.chord = reads;
    return reads;
}

const X11Clipboard::Connection::Held* X11Clipboard::Connection::claimOf(Selection selection, std::uint64_t claim) const
{
    const Held& now = held[std::size_t(selection)];
    // Claim 0 never matches: it means no claim, and both held entries start at 0.
    if (claim != 0 && now.claim == claim)
        return &now;
    const auto& before = earlier[std::size_t(selection)];
    const auto found = std::ranges::find(before, claim, &Held::claim);
    return claim != 0 && found != before.end() ? &*found : nullptr;
}

X11Clipboard::Connection::Held* X11Clipboard::Connection::claimOf(Selection selection, std::uint64_t claim)
{
    // Reuses the const lookup; the object is non-const here, so casting the result back is well
    // defined.
    return const_cast<Held*>(std::as_const(*this).claimOf(selection, claim));
}

void X11Clipboard::Connection::claim(Selection selection, Text value, Deadline deadline)
{
    // A null value is a clear: the selection is handed to None.
    const xcb_window_t claimant = value ? window : XCB_NONE;
    // Without an answer in time, the current time: the server then stamps the claim itself.
    const xcb_timestamp_t time = serverTime(deadline).value_or(XCB_CURRENT_TIME);
    {
        std::lock_guard lock(mutex);
        // The claim before is kept for its readers, not its text, which a transfer under way holds while it needs it.
        auto& before = earlier[std::size_t(selection)];
        // The claim being replaced moves to `earlier` without its text, and at most kEarlierClaims
        // are kept, oldest dropped first.
        before.push_back(std::move(heldOf(selection)));
        before.back().owned.reset();
        if (before.size() > kEarlierClaims)
            before.pop_front();
        // The new claim is numbered from the same `reads` counter that numbers first reads.
        heldOf(selection) = Held{std::move(value), time, ++reads, std::chrono::steady_clock::now(), {}, {}, {}, {}};
    }
    xcb_set_selection_owner(connection, claimant, atomOf(selection), time);
    // The round trip also means the claim is in force when this returns.
    if (owner(selection) != claimant && claimant != XCB_NONE) {
        std::lock_guard lock(mutex);
        heldOf(selection).owned.reset();
    }
}

} // namespace parlane::platform
