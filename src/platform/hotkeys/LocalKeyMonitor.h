#pragma once
// A local key-down monitor: an application-wide Qt event filter that sees the key presses of our own windows
// (never those of other applications) and hands each to a handler, as the key's Carbon chord, before any
// widget or shortcut of ours sees it. Main thread only.

#include "platform/hotkeys/KeyChord.h"

#include <QObject>

#include <functional>
#include <memory>
#include <optional>

class QKeyEvent;

namespace parlane::platform {

class LocalKeyMonitor final : public QObject {
    Q_OBJECT
public:
    // `chord`: none for a key without a Carbon code (a bare modifier, a key the kit does not know).
    // Answers true to swallow the key press; a swallowed press also overrides our own shortcuts.
    using Handler = std::function<bool(std::optional<KeyChord> chord)>;

    // Installs the monitor on the application object; none without one.
    static std::unique_ptr<LocalKeyMonitor> add(Handler handler);
    // Removing the monitor from inside its own handler is allowed.
    ~LocalKeyMonitor() override;

    // The chord of a key press: the key's Carbon code (keypad keys by the keypad flag, a shifted US
    // punctuation key by its unshifted key) and the Control, Option, Shift and Command flags as the Carbon
    // mask; none for a key without a code.
    static std::optional<KeyChord> chordOf(const QKeyEvent& event);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit LocalKeyMonitor(Handler handler);
    std::shared_ptr<Handler> handler_;
};

} // namespace parlane::platform
