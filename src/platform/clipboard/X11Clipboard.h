#pragma once
// The CLIPBOARD selection of an X server ($DISPLAY), plain text, over connections of its own.
//
// Claims carry a fresh server time (the time of a property change on our window), never the time of some
// older event: a claim older than another program's newer copy would be ignored by the server. A thread of
// its own answers other programs' requests for our text, so that they are served while the main thread is
// busy (or waits for the clipboard itself); a text too large for one request goes in parts (INCR), and
// requests beyond what the thread may write per second are dropped unanswered (AnswerBudget), so that a
// program flooding us with them cannot make our memory grow. Reading another program's text, in parts too,
// waits at most the read bound; an owner that does not answer in time counts as holding no text.

#include "platform/clipboard/Clipboard.h"

#include <chrono>
#include <memory>

namespace parlane::platform {

class X11Clipboard final : public Clipboard {
public:
    static constexpr std::chrono::milliseconds kReadBound{400};

    explicit X11Clipboard(std::chrono::milliseconds readBound = kReadBound);
    // Joins the serving thread and closes the connection; what we owned leaves the clipboard with us.
    ~X11Clipboard() override;
    X11Clipboard(const X11Clipboard&) = delete;
    X11Clipboard& operator=(const X11Clipboard&) = delete;

    // False when no X server answers at $DISPLAY (every call then reports an empty clipboard).
    bool connected() const;

    std::optional<std::string> text() const override;
    void setText(const std::string& text) override;
    void clear() override;
    bool holds(const std::string& text) const override;

    // The window that owns CLIPBOARD now (0: none).
    unsigned long selectionOwner() const;

private:
    struct Connection;
    std::unique_ptr<Connection> x11_;
    std::chrono::milliseconds readBound_;
};

} // namespace parlane::platform
