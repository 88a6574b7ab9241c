#include "platform/clipboard/X11ClipboardConnection.h"

#include "platform/async/Worker.h"

#include <array>

namespace parlane::platform {

using namespace x11clipboard;

Clipboard::HandOver X11Clipboard::Connection::handOver(Deadline deadline)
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
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, saving, XCB_ATOM_ATOM, 32, kept.size(), kept.data());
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

void X11Clipboard::Connection::managerAnswered(const xcb_selection_notify_event_t& notify)
{
    std::lock_guard lock(mutex);
    if (!save.pending || notify.requestor != window || notify.target != saveTargets)
        return;
    save.saved = notify.property != XCB_NONE;
    changed.notify_all();
}

QCoro::Task<Clipboard::HandOver> X11Clipboard::handOverToManager()
{
    if (!x11_)
        co_return HandOver::notOurs;
    auto job = [x11 = x11_] { return x11->handOver(std::chrono::steady_clock::now() + kHandOverBound); };
    const HandOver handed = co_await onWorker(job);
    switch (handed) {
    case HandOver::notOurs: break;
    case HandOver::noManager:
        clipboardLogger().notice("no clipboard manager runs: the clipboard's text ends with us");
        break;
    case HandOver::saved: clipboardLogger().notice("the clipboard manager has copied the clipboard's text"); break;
    case HandOver::notSaved:
        clipboardLogger().logf(LogLevel::warning,
                               "the clipboard manager did not copy the clipboard's text within {} ms: it ends with us",
                               kHandOverBound.count());
        break;
    }
    co_return handed;
}

} // namespace parlane::platform
