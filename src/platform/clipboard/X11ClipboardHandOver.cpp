#include "platform/clipboard/X11ClipboardConnection.h"

#include "platform/async/Worker.h"

#include <array>

namespace parlane::platform {

using namespace x11clipboard;

namespace {

// Asks `bound` to stop after `duration` on `clock`, unless `own` stops first.
QCoro::Task<void> endAfter(Clock& clock, Clock::Duration duration, std::stop_source bound, std::stop_token own)
{
    try {
        co_await clock.sleep(duration, own);
    } catch (const CancellationError&) {
        co_return;
    }
    bound.request_stop();
}

} // namespace

Clipboard::HandOver X11Clipboard::Connection::handOver(std::stop_token bound)
{
    // Registered before the lock is taken: a bound that has passed already runs it here.
    std::stop_callback woken(bound, [this] {
        std::lock_guard lock(mutex);
        changed.notify_all();
    });
    std::uint64_t ours = 0;
    {
        std::lock_guard lock(mutex);
        if (!heldOf(Selection::clipboard).owned)
            return HandOver::notOurs;
        ours = heldOf(Selection::clipboard).claim;
    }
    if (owner(Selection::clipboard) != window)
        return HandOver::notOurs;
    const xcb_window_t manager = ownerOf(clipboardManager);
    if (manager == XCB_NONE)
        return HandOver::noManager;
    // A manager that watches the clipboard read the text when it was set, and takes the clipboard once we are gone;
    // some of them never answer a request to save, which would only hold the quit for the whole bound.
    if (readBy(Selection::clipboard, ours, manager))
        return HandOver::alreadyRead;
    const auto time = serverTime(Deadline::max(), bound);
    if (!time)
        return HandOver::unanswered;
    const std::array<xcb_atom_t, 2> kept{utf8, textPlainUtf8};
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, saving, XCB_ATOM_ATOM, 32, kept.size(), kept.data());
    std::unique_lock lock(mutex);
    save = Save{true, std::nullopt};
    lock.unlock();
    xcb_convert_selection(connection, window, clipboardManager, saveTargets, saving, *time);
    xcb_flush(connection);
    poke();
    lock.lock();
    changed.wait(lock, [&] { return save.saved || broken || stopping || bound.stop_requested(); });
    save.pending = false;
    const std::optional<bool> saved = save.saved;
    lock.unlock();
    if (saved == true)
        return HandOver::saved;
    // Without a yes, what holds now decides: the clipboard's owner, and what the manager has read.
    const xcb_window_t holder = owner(Selection::clipboard);
    if (holder != window && holder != XCB_NONE)
        return programOf(holder) == programOf(manager) ? HandOver::takenOver : HandOver::notOurs;
    if (saved == false)
        return HandOver::refused;
    return readBy(Selection::clipboard, ours, manager) ? HandOver::readUnanswered : HandOver::unanswered;
}

void X11Clipboard::Connection::managerAnswered(const xcb_selection_notify_event_t& notify)
{
    std::lock_guard lock(mutex);
    if (!save.pending || notify.requestor != window || notify.target != saveTargets)
        return;
    save.saved = notify.property != XCB_NONE;
    changed.notify_all();
}

QCoro::Task<Clipboard::HandOver> X11Clipboard::handOverToManager(Clock& clock)
{
    // The manager keeps the clipboard only.
    if (!x11_ || selection_ != Selection::clipboard)
        co_return HandOver::notOurs;
    std::stop_source bound;
    std::stop_source answered;
    auto timer = endAfter(clock, kHandOverBound, bound, answered.get_token());
    auto job = [x11 = x11_, token = bound.get_token()] { return x11->handOver(token); };
    const HandOver handed = co_await onWorker(job);
    answered.request_stop();
    co_await std::move(timer);
    switch (handed) {
    case HandOver::notOurs: break;
    case HandOver::noManager:
        clipboardLogger().notice("no clipboard manager runs: the clipboard's text ends with us");
        break;
    case HandOver::saved: clipboardLogger().notice("the clipboard manager has copied the clipboard's text"); break;
    case HandOver::alreadyRead:
        clipboardLogger().notice("the clipboard manager has read the clipboard's text already: it is not asked to "
                                 "save it");
        break;
    case HandOver::refused:
        clipboardLogger().warning("the clipboard manager refused to copy the clipboard's text: it ends with us");
        break;
    case HandOver::takenOver:
        clipboardLogger().logf(LogLevel::notice,
                               "the clipboard manager has taken the clipboard over but not answered within {} ms",
                               kHandOverBound.count());
        break;
    case HandOver::readUnanswered:
        // Some managers copy every text they see and never answer: the text is theirs, whatever they say.
        clipboardLogger().logf(LogLevel::notice,
                               "the clipboard manager has read the clipboard's text but not answered within {} ms",
                               kHandOverBound.count());
        break;
    case HandOver::unanswered:
        clipboardLogger().logf(LogLevel::warning,
                               "the clipboard manager neither read the clipboard's text nor answered within {} ms: "
                               "it ends with us",
                               kHandOverBound.count());
        break;
    }
    co_return handed;
}

} // namespace parlane::platform
