#include "platform/clipboard/X11Clipboard.h"

#include "platform/clipboard/X11ClipboardConnection.h"

#include <algorithm>

namespace parlane::platform {

using namespace x11clipboard;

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

void X11Clipboard::setText(std::string text)
{
    if (!x11_)
        return;
    x11_->claim(std::make_shared<const std::string>(std::move(text)), std::chrono::steady_clock::now() + silenceBound_);
    if (!x11_->ours())
        clipboardLogger().warning("another program holds a newer claim on the clipboard; the text is not on it");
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
