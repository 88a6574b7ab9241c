#pragma once
// Puts a finished text on the clipboard and, when it may, pastes it into the application that was in front
// when the take was asked for: activate it, 0.15 s later post the paste chord, and 0.5 s after that put the
// clipboard's previous text back unless the result is to stay there. Main thread.
//
// Guards beyond the plain sequence: the paste chord goes out only while the target's window is the active
// one (a window manager may refuse the activation, and the chord would then land in whatever window has the
// focus; the text stays on the clipboard instead) and while the clipboard shows exactly the delivered text,
// ours or a clipboard manager's copy of it (else the chord would paste another program's copy, a password
// perhaps); the previous text comes back only while the clipboard still shows exactly the delivered text
// (what the user copied meanwhile is left alone), and only when there was text (an image or files before: the
// delivered text stays). The text is claimed without clearing the clipboard first: a clipboard manager that
// takes over every change would put the previous text back into the gap.

#include "platform/async/Clock.h"
#include "platform/workspace/RunningApplication.h"

#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

namespace parlane {

namespace platform {
class Clipboard;
class KeyEventPoster;
class TaskScope;
class Workspace;
} // namespace platform

enum class DeliveryRoute { copyOnly, paste, needsAccessibility };

class TextDelivery {
public:
    static constexpr double kPasteDelaySeconds = 0.15;
    static constexpr double kRestoreDelaySeconds = 0.5;
    // What a person is told when a text is on the clipboard without being pasted.
    static constexpr std::string_view kPasteItYourself =
        "Your text is on the clipboard \u2014 press Ctrl+V to paste it yourself.";

    // How a paste ended, told once at the chord's time: `paste` when the chord went out, `copyOnly` when it was
    // skipped with the text on the clipboard (the target did not come to the front), `needsAccessibility` when
    // key events could no longer be posted. Not told when the text left the clipboard before the chord or the
    // delivery went first.
    using PasteOutcome = std::function<void(DeliveryRoute)>;

    struct Services {
        platform::Clipboard& clipboard;
        platform::KeyEventPoster& keys;
        platform::Workspace& workspace;
        std::function<void()> showAccessibilityAlertOnce;
    };

    // `clock` times the paste and the restore; it must outlive the delivery.
    // Its waits are kept by `tasks` too, when given (so that quitting lets a pending restore happen).
    TextDelivery(Services services, platform::Clock& clock, platform::TaskScope* tasks = nullptr);
    // Pending pastes and restores are dropped.
    ~TextDelivery();
    TextDelivery(const TextDelivery&) = delete;
    TextDelivery& operator=(const TextDelivery&) = delete;

    // Trims the text; an empty result changes nothing. Otherwise puts it on the clipboard and pastes it into
    // `target` when one is given, autoPaste is on, it is not this process and key events may be posted; the
    // paste's end goes to `outcome`. A paste whose text the clipboard did not take is reported as copy only.
    DeliveryRoute deliver(std::string_view text, const std::optional<platform::RunningApplication>& target,
                          bool autoPaste, bool keepOnClipboard, PasteOutcome outcome = {});

    // Activates the target and posts the paste chord after the paste delay; without trust, the alert once.
    // `restore`: the text to put back afterwards (none: the delivered text stays).
    void pasteInto(const platform::RunningApplication& target, std::optional<std::string> restore,
                   std::string delivered, PasteOutcome outcome = {});
    // Posts the paste chord into the target when it is the active window and the clipboard still shows
    // `delivered`, then schedules the restore.
    void postCommandV(const platform::RunningApplication& target, std::optional<std::string> restore,
                      std::string delivered, PasteOutcome outcome = {});
    // Puts `restore` back (an empty text leaves the clipboard empty), unless the clipboard no longer shows
    // exactly `delivered`.
    void restoreClipboard(const std::string& restore, const std::string& delivered);

private:
    // Whether the clipboard's text is `delivered`: our claim, or another program's copy of it (a clipboard
    // manager's), read within the clipboard's bound.
    bool shows(const std::string& delivered) const;
    void after(double seconds, std::function<void()> step);

    Services services_;
    platform::Clock& clock_;
    platform::TaskScope* tasks_;
    std::stop_source stop_;
};

} // namespace parlane
