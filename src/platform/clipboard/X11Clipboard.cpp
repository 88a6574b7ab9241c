/*
 * Serves one X11 selection per object over a Connection that the clipboard object opens and shares
 * with the primary-selection object it makes. Every method passes its selection to that
 * Connection, and with no connection each does nothing or answers false or 0. The destructor of
 * the clipboard object stops the shared connection; that of the primary leaves it alone.
 */
#include "platform/clipboard/X11Clipboard.h"

#include "platform/clipboard/X11ClipboardConnection.h"

#include <algorithm>

namespace parlane::platform {

using namespace x11clipboard;

const Clock& x11clipboard::steadyClock()
{
    static const SystemClock clock;
    return clock;
}

X11Clipboard::X11Clipboard(std::chrono::milliseconds silenceBound, std::chrono::milliseconds firstAnswerBound,
                           const Clock* clock)
    : x11_(std::make_shared<Connection>()), silenceBound_(silenceBound),
      firstAnswerBound_(std::max(firstAnswerBound, silenceBound)), clock_(clock ? *clock : steadyClock())
{
    if (!x11_->connection) {
        // Dropping a connection that did not open makes connected() false and leaves no primary
        // selection.
        x11_.reset();
        return;
    }
    primary_.reset(new X11Clipboard(x11_, silenceBound_, firstAnswerBound_, clock_));
}

X11Clipboard::X11Clipboard(std::shared_ptr<Connection> x11, std::chrono::milliseconds silenceBound,
                           std::chrono::milliseconds firstAnswerBound, const Clock& clock)
    : x11_(std::move(x11)), selection_(Selection::primary), silenceBound_(silenceBound),
      firstAnswerBound_(firstAnswerBound), clock_(clock)
{
}

X11Clipboard::~X11Clipboard()
{
    // The primary selection goes with the clipboard, which ends what both share.
    if (!x11_ || selection_ != Selection::clipboard)
        return;
    // A read under way on a worker ends now and lets the connection go when it returns.
    {
        std::lock_guard lock(x11_->mutex);
        x11_->stopping = true;
        x11_->changed.notify_all();
    }
    // Stopping is set under the mutex so that a thread waiting on `changed` sees it when notified;
    // the poke comes after the lock is released.
    x11_->poke();
}

bool X11Clipboard::connected() const
{
    return x11_ != nullptr;
}

X11Clipboard* X11Clipboard::primarySelection()
{
    return primary_.get();
}

unsigned long X11Clipboard::selectionOwner() const
{
    return x11_ ? x11_->owner(selection_) : 0;
}

void X11Clipboard::setText(std::string text)
{
    setSharedText(std::make_shared<const std::string>(std::move(text)));
}

void X11Clipboard::setSharedText(SharedText text)
{
    if (!x11_)
        return;
    x11_->claim(selection_, std::move(text), std::chrono::steady_clock::now() + silenceBound_);
    // A claim that did not take leaves the selection not ours, which this check catches and logs.
    if (!x11_->ours(selection_))
        clipboardLogger().logf(LogLevel::warning,
                               "another program holds a newer claim on the {}; the text is not on it",
                               selection_ == Selection::clipboard ? "clipboard" : "primary selection");
}

void X11Clipboard::clear()
{
    // Clearing is a claim of the selection with no text.
    if (x11_)
        x11_->claim(selection_, nullptr, std::chrono::steady_clock::now() + silenceBound_);
}

Clipboard::Claim X11Clipboard::claim() const
{
    return x11_ ? x11_->claimHeld(selection_) : 0;
}

std::uint64_t X11Clipboard::markPasteChord()
{
    return x11_ ? x11_->markPasteChord(selection_) : 0;
}

bool X11Clipboard::readBy(Claim claim, unsigned long window, pid_t process, std::optional<std::uint64_t> after,
                          std::string_view server) const
{
    return x11_ && x11_->readBy(selection_, claim, xcb_window_t(window), process, after, server);
}

bool X11Clipboard::knowsReaders() const
{
    return connected();
}

bool X11Clipboard::refusedTo(Claim claim, unsigned long window) const
{
    return x11_ && x11_->refusedTo(selection_, claim, xcb_window_t(window));
}

bool X11Clipboard::holds(const std::string& text) const
{
    if (!x11_)
        return false;
    const Text ours = x11_->ours(selection_);
    // A null Text means the selection is not ours, so no text matches then.
    return ours && *ours == text;
}

} // namespace parlane::platform
