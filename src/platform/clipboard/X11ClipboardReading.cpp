/*
 * Reads another program's selection text over X11. `read` holds the connection's reading lock,
 * serves our own text when we own the selection, and otherwise asks `convert` for UTF-8 and then
 * STRING. `convert` fills the shared `Read` state under the mutex, sends the request and waits.
 * Meanwhile `converted` and `takeChunk` handle the owner's notify and later property changes,
 * marking the read done or refused. `text` reads on the caller's thread; `textAside` runs the same
 * read on a worker.
 */
#include "platform/clipboard/X11ClipboardConnection.h"

#include "platform/async/Worker.h"

#include <numeric>

namespace parlane::platform {

using namespace x11clipboard;

namespace {

// What a read of another program's text may hold before it gives up: far beyond any dictation.
constexpr std::size_t kMostReadBytes = 256 * 1024 * 1024;

// Latin-1 code points stop at 0xFF, so each byte of 0x80 or more becomes exactly two UTF-8 bytes.
// For example, 0xE9 becomes 0xC3 (0xC0 | 3) followed by 0xA9 (0x80 | 0x29).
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

// The get asks with delete set and the largest length in 32-bit units, so the whole value is taken
// and the property removed. It gives nothing when there is no reply or no property.
std::optional<std::pair<xcb_atom_t, std::string>> X11Clipboard::Connection::takeIncoming()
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

void X11Clipboard::Connection::converted(const xcb_selection_notify_event_t& notify)
{
    Deadline heard;
    {
        std::lock_guard lock(mutex);
        // A notify stamped CurrentTime is accepted as well as one carrying the time we asked with.
        const bool sameTime = notify.time == read.time || notify.time == XCB_CURRENT_TIME;
        if (!read.pending || read.done || notify.requestor != window || !sameTime || notify.target != read.target ||
            notify.selection != read.selection)
            return; // an answer to a read we stopped waiting for
        // From here `convert` waits on the silence bound counted from `heard` instead of the
        // first-answer bound.
        read.answered = true;
        // Before the take, which lets an incremental owner send on.
        read.heard = heard = read.clock->now();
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
    // An INCR type means the owner sends the text in parts, each arriving through a later property
    // change handled by `takeChunk`.
    if (value && value->first == incr) {
        read.incremental = true;
        read.heard = heard;
        return;
    }
    read.done = true;
    // No value means the property was gone or the get failed; either way the read counts as
    // refused.
    read.refused = !value;
    if (value)
        read.parts.push_back(std::move(value->second));
    changed.notify_all();
}

void X11Clipboard::Connection::takeChunk()
{
    Deadline heard;
    {
        std::lock_guard lock(mutex);
        if (!read.pending || read.done || !read.incremental)
            return;
        // Before the take, whose delete asks the owner for its next part.
        heard = read.clock->now();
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
        read.heard = heard;
    }
}

// Only one read can be pending, since this resets `read`. Until the owner answers, the deadline is
// `asked + firstAnswer`; after that it is `heard + silence`, so each part restarts the wait. For
// example, with a first-answer bound of 500 ms, no notify by then ends the read as `beforeAnswer`.
std::optional<std::string> X11Clipboard::Connection::convert(Selection selection, xcb_atom_t target,
                                                             xcb_timestamp_t time, std::chrono::milliseconds silence,
                                                             std::chrono::milliseconds firstAnswer,
                                                             const Clock& bounds, Silence& silent)
{
    std::unique_lock lock(mutex);
    read = Read{};
    read.clock = &bounds;
    read.selection = atomOf(selection);
    read.time = time;
    read.target = target;
    read.pending = true;
    const Deadline asked = bounds.now();
    lock.unlock();
    // Cleared before asking, so a value left from an earlier read is not taken for this answer.
    xcb_delete_property(connection, window, incoming);
    xcb_convert_selection(connection, window, read.selection, target, incoming, time);
    xcb_flush(connection);
    poke();
    lock.lock();
    const auto ended = [&] { return read.done || broken || stopping; };
    const auto due = [&] { return read.answered ? read.heard + silence : asked + firstAnswer; };
    waitOn(lock, bounds, due, ended);
    // Being broken or stopping ends the wait without `done`, so the result is `nullopt` and a
    // silence reason is set.
    const bool done = read.done && !stopping;
    read.pending = false;
    // `none` on completion; otherwise `midway` if the owner had answered, else `beforeAnswer`.
    silent = done ? Silence::none : read.answered ? Silence::midway : Silence::beforeAnswer;
    std::vector<std::string> parts = std::exchange(read.parts, {});
    const bool refused = read.refused;
    lock.unlock();
    // A refused read gives nothing, even when parts were collected.
    if (!done || refused)
        return std::nullopt;
    std::string data;
    data.reserve(std::accumulate(parts.begin(), parts.end(), std::size_t(0),
                                 [](std::size_t sum, const std::string& part) { return sum + part.size(); }));
    for (const std::string& part : parts)
        data += part;
    return data;
}

std::optional<std::string> X11Clipboard::text() const
{
    if (!x11_)
        return std::nullopt;
    return read(*x11_, selection_, silenceBound_, firstAnswerBound_, clock_);
}

QCoro::Task<std::optional<std::string>> X11Clipboard::textAside() const
{
    if (!x11_)
        co_return std::nullopt;
    // The settings are captured by value so the worker reads no members; the clock is captured by
    // its address.
    auto job = [x11 = x11_, selection = selection_, silence = silenceBound_, first = firstAnswerBound_,
                clock = &clock_] { return read(*x11, selection, silence, first, *clock); };
    co_return co_await onWorker(job);
}

std::optional<std::string> X11Clipboard::read(Connection& x11, Selection selection, std::chrono::milliseconds silence,
                                              std::chrono::milliseconds firstAnswer, const Clock& clock)
{
    // Held for the whole read, because `convert` uses the connection's single `Read` state.
    const std::lock_guard reading(x11.reading);
    const xcb_window_t owner = x11.owner(selection);
    if (owner == XCB_NONE)
        return std::nullopt;
    // When we own the selection, our own held text is returned with no request sent.
    if (owner == x11.window) {
        Text owned;
        {
            std::lock_guard lock(x11.mutex);
            owned = x11.heldOf(selection).owned;
        }
        return owned ? std::optional(*owned) : std::nullopt;
    }
    // Getting the server time is bounded by the same first-answer bound.
    const auto time = x11.serverTime(clock.now() + firstAnswer, {}, clock);
    if (!time)
        return std::nullopt;
    // What was there is lost to whoever wanted it (the delivery gives nothing back): say whose it was.
    const std::string_view what =
        selection == Selection::clipboard ? "the clipboard's text" : "the primary selection's text";
    const auto unread = [&](Silence silent) {
        if (x11.stopping)
            return;
        const std::string name = x11.windowClass(owner);
        const std::string whose =
            name.empty() ? "its owner (a window with no class)" : fmt::format("its owner (window class \"{}\")", name);
        if (silent == Silence::beforeAnswer)
            clipboardLogger().logf(LogLevel::warning, "{} could not be read: {} did not answer within {} ms", what,
                                   whose, firstAnswer.count());
        else
            clipboardLogger().logf(LogLevel::warning, "{} could not be read: {} sent nothing for {} ms before its end",
                                   what, whose, silence.count());
    };
    Silence silent = Silence::none;
    if (auto utf8 = x11.convert(selection, x11.utf8, *time, silence, firstAnswer, clock, silent))
        return utf8;
    // An owner that went silent is not asked again for STRING; only a refusal falls through to the
    // Latin-1 request.
    if (silent != Silence::none) {
        unread(silent);
        return std::nullopt;
    }
    if (auto latin1 = x11.convert(selection, XCB_ATOM_STRING, *time, silence, firstAnswer, clock, silent))
        return latin1ToUtf8(*latin1);
    if (silent != Silence::none)
        unread(silent);
    return std::nullopt;
}

} // namespace parlane::platform
