#pragma once
// Puts a finished text on the clipboard and, when it may, pastes it into the application that was in front
// when the take was asked for: activate it, 0.15 s later post the paste chord, and 0.5 s after that put the
// clipboard's previous text back unless the result is to stay there. A quit lets a pending restore happen, without
// waiting out its pause once the target has read the pasted text. Main thread; another program's text is read
// aside (however long it takes to send), never holding the main thread.
//
// The chord is the window's (PasteChord.h): chosen by its names, else by what a look inside it finds when the paste
// is due (the part with the keyboard focus, the program's pseudo-terminals). A window whose only paste key pastes the
// primary selection (xterm, rxvt-unicode: Shift+Insert) gets the text as the primary selection too, and that
// selection's previous text back as the clipboard's is (the keep-on-clipboard switch keeps the text in both, so that
// the key pastes it again). Where a chord is not known to paste (the focused part of a program that may hold a
// terminal stays unknown, or the chord was never seen to paste in that program), the chord that pastes in either part
// goes out (else one harmless in both, else none), with the text in the selections that chord reads, which keep it:
// whether it arrived is not known, and the person is told which keys paste it. An old program that asks for the text
// only in a form that cannot hold all of it (STRING, Latin-1) pastes nothing: the pause after the chord shows that,
// and the text then stays where it is, and the person is told. Where the clipboard knows who reads it, the pause
// shows whether the window's program read the text. One that read none of it, from a selection that stayed ours, was
// not pasted into: its chord did something else (a GNUstep program's Ctrl+V does nothing). Where a selection the
// chord may paste was another program's when the chord went, or became one in the pause (a clipboard manager that
// takes every copy over), nobody can tell whether it read the text. Either way the text is not told as pasted: it stays, on the
// clipboard and the primary selection both, and the person is told that it may not have arrived and what pastes it
// there other than the chord that went out (the middle button, Shift+Insert, a GNUstep program's Alt+V). A program
// that reads it from us within a short while after the pause (a busy one) has it after all: the notice is withdrawn
// and the selections given back as after a paste.
//
// Each delivery is judged by its own claims of the selections (their identity, not their texts): a read of a newer
// claim is not the older delivery's paste. A newer delivery ends an older one's wait for a late read, and what the
// older would have given back, where the selection still holds its claim, the newer gives back in its place: what the
// person had before either, never an older text of ours over a newer one.
//
// Guards beyond the plain sequence: the paste chord goes out only while the target's window is the active
// one (a window manager may refuse the activation, and the chord would then land in whatever window has the
// focus; the text stays on the clipboard instead) and while the clipboard holds our claim of the delivered text,
// or a clipboard manager's copy of it (else the chord would paste another program's copy, a password perhaps); the
// previous text comes back only while the clipboard still holds that claim or that copy (what the user copied
// meanwhile is left alone), and only when there was text (an image or files before: the
// delivered text stays). The text is claimed without clearing the clipboard first: a clipboard manager that
// takes over every change would put the previous text back into the gap.

#include "platform/async/Clock.h"
#include "platform/async/Lifetime.h"
#include "platform/clipboard/Clipboard.h"
#include "platform/keys/PasteChord.h"
#include "platform/workspace/RunningApplication.h"

#include <QCoro/QCoroTask>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace parlane {

namespace platform {
class KeyEventPoster;
class TaskScope;
class WindowInspector;
class Workspace;
} // namespace platform

enum class DeliveryRoute { copyOnly, paste, needsAccessibility };

// Where a delivered text ended up, as the person is told: pasted, on the clipboard for them to paste, or nowhere
// but the history (another program's text is on the clipboard).
enum class DeliveryOutcome { pasted, onClipboard, notDelivered };

class TextDelivery {
public:
    static constexpr double kPasteDelaySeconds = 0.15;
    static constexpr double kRestoreDelaySeconds = 0.5;
    // At the quit, how often the restore's pause looks whether the target has taken the paste.
    static constexpr double kQuitLookSeconds = 0.02;
    // How long after the pause a program that read none of the text may still read it (a busy one), and how often
    // that is looked at.
    static constexpr double kLateReadSeconds = 2.0;
    static constexpr double kLateLookSeconds = 0.05;
    // How long the chord waits for the person to let go of the key bind's modifiers, and how often it looks.
    static constexpr double kHeldKeysSeconds = 2.0;
    static constexpr double kHeldKeysLookSeconds = 0.02;
    // What a person is told when a text is on the clipboard without being pasted.
    static constexpr std::string_view kPasteItYourself =
        "Your text is on the clipboard \u2014 press Ctrl+V to paste it yourself.";
    // The same for a window that has no key to paste the clipboard.
    static constexpr std::string_view kNoPasteKey =
        "Your text is on the clipboard \u2014 this app has no key that pastes it.";
    // What a person is told after a chord whose paste cannot be known (the focused part of a program with an editor
    // and a terminal).
    static constexpr std::string_view kPastedUnchecked =
        "Your text is on the clipboard \u2014 if it didn't arrive, press Ctrl+V to paste it.";
    // What a person is told when a text is on the clipboard without being pasted into a window that pastes with
    // `paste`: its own keys, or that it has none.
    static std::string pasteItYourself(const platform::WindowPaste& paste);
    // What a person is told after a chord whose paste cannot be known, in a window that pastes with `paste`.
    static std::string pastedUnchecked(const platform::WindowPaste& paste);
    // What a person is told where `chord` went out into `window` and its program read none of the text, or whether
    // it read it cannot be known: the text is in both selections, and the keys named are others.
    static std::string pastedOtherwise(const platform::WindowFacts& window, platform::PasteChord chord);
    // What a person is told when the target's program asked for the text only in a form that cannot hold all of it
    // (an old X program's Latin-1), and so pasted nothing.
    static constexpr std::string_view kRefusedByTarget =
        "Your text is on the clipboard \u2014 it didn't paste: this app can't take some of its characters.";
    // What a person is told when the text is neither pasted nor on the clipboard.
    static constexpr std::string_view kNotDelivered =
        "Another app changed the clipboard before the paste \u2014 your text is in History.";

    // How a delivery of a text ended, told once: at once for a copy, at the chord's time where no chord goes out,
    // and after the pause that follows a chord (at a quit, once the target has taken the text or was refused it),
    // which shows whether the target could take the text. Not told when the delivery went first.
    using Outcome = std::function<void(DeliveryOutcome)>;

    struct Services {
        platform::Clipboard& clipboard;
        platform::KeyEventPoster& keys;
        platform::Workspace& workspace;
        std::function<void()> showAccessibilityAlertOnce;
        // Says a short sentence outside any window (the Style HUD's notice): where a text that was not pasted is.
        std::function<void(const std::string&)> showNotice = {};
        // Looks inside the target's window when its names leave the chord open; none: the names alone choose.
        platform::WindowInspector* inspector = nullptr;
        // Takes back a notice said before, where it no longer holds (a text that arrived late after all).
        std::function<void(const std::string&)> withdrawNotice = {};
    };

    // `clock` times the paste and the restore; it must outlive the delivery.
    // Its waits are kept by `tasks` too, when given (so that quitting lets a pending restore happen).
    TextDelivery(Services services, platform::Clock& clock, platform::TaskScope* tasks = nullptr);
    // Pending pastes and restores are dropped.
    ~TextDelivery();
    TextDelivery(const TextDelivery&) = delete;
    TextDelivery& operator=(const TextDelivery&) = delete;

    // Trims the text; an empty result changes nothing. Otherwise reads the clipboard's text (to give back later),
    // puts the text on the clipboard and pastes it into `target` when one is given, autoPaste is on, it is not this
    // process, its window takes a paste chord (its class says which) and key events may be posted; ends once the
    // paste is scheduled. Its end goes to `outcome`, and a text
    // not pasted is told in a notice. A text the clipboard did not take is not pasted (copy only, not delivered).
    QCoro::Task<DeliveryRoute> deliver(std::string text, std::optional<platform::RunningApplication> target,
                                       bool autoPaste, bool keepOnClipboard, Outcome outcome = {});

    // Activates the target and posts the paste chord after the paste delay; without trust, the alert once.
    // `restore`: the text to put back afterwards (none: the delivered text stays); `restorePrimary` the same for the
    // primary selection, which the delivery took.
    void pasteInto(const platform::RunningApplication& target, std::optional<std::string> restore,
                   std::string delivered, Outcome outcome = {}, std::optional<std::string> restorePrimary = {});
    // The same for a target whose program was looked up already (`row`, programRow), which is handed on.
    void pasteInto(const platform::RunningApplication& target, platform::ProgramRow row,
                   std::optional<std::string> restore, platform::SharedText delivered, Outcome outcome = {},
                   std::optional<std::string> restorePrimary = {});

private:
    using Claim = platform::Clipboard::Claim;
    // One delivery's paste: its number (later deliveries have larger ones), our claim of its text on the clipboard,
    // its text and who hears how it ended; our claim of it on the primary selection, where its chord pastes that.
    struct Round {
        std::uint64_t number = 0;
        Claim claim = 0;
        platform::SharedText delivered;
        Outcome outcome;
        Claim primaryClaim = 0;
    };
    // What a selection held before a paste of ours took it (`text`; none: nothing to give back): given back by the
    // delivery numbered `by` once its paste is done, where the selection still holds `over`, a claim of ours. A
    // newer delivery that takes the selection while that one is under way takes this over.
    struct Kept {
        std::optional<std::string> text;
        Claim over = 0;
        std::uint64_t by = 0;
    };
    enum Selection : std::size_t { clipboardSelection, primarySelection };

    // Records what `selection` held before `round`'s claim there, and hands `round` what an older delivery under way
    // would give back of either selection where it still holds that delivery's claim. `before`: what this delivery
    // read before it claimed; `claimed`: whether it has claimed `selection` (else it only takes over).
    void keep(Selection selection, std::uint64_t round, std::optional<std::string> before, bool claimed);
    // The text `selection` holds, read aside, once no claim of ours was made there during the read (an older
    // delivery giving back meanwhile makes what was read an older text of ours); read at most kSteadyReads times.
    QCoro::Task<std::optional<std::string>> readSteady(platform::Clipboard& selection) const;
    static constexpr int kSteadyReads = 3;
    // What an older delivery under way would give back of `selection`, where the selection still holds its claim
    // (taken from it: the caller gives it back now); else `before`.
    std::optional<std::string> heldBefore(Selection selection, std::optional<std::string> before);
    // `round`'s text stays where it is: it gives nothing back.
    void keepNothing(std::uint64_t round);
    bool superseded(std::uint64_t round) const { return round != rounds_; }
    platform::Clipboard* selectionOf(Selection selection) const;
    // Starts `round`'s paste into `target` (pasteInto's), what it gives back kept already.
    void startPaste(const platform::RunningApplication& target, platform::ProgramRow row, Round round);
    // Looks inside the target's window as far as its names (which found `row`) leave the chord open, then posts the
    // chord into it when it is the active window and the clipboard (and for a chord that pastes the primary
    // selection that selection too) still holds `round`'s claim (or a clipboard manager's copy of its text), then
    // schedules the restore.
    QCoro::Task<void> postCommandV(platform::RunningApplication target, platform::ProgramRow row, Round round);

    // A chord that went out: into which window, of which process (as the X server tells), pasting how, whether
    // its paste could be known in that part of the program (unchecked: the person is told that it may not have
    // arrived), whether the clipboard knows every program that reads it (then the notices wait for the pause), whether
    // the selection it pastes was ours when it went (who read it is then ours to see), the count of reads and claims
    // before it (Clipboard::markPasteChord) where another process of the window's executable may read for it (none:
    // only the program's own reads count), and what else pastes there; the claim of the primary selection it pastes
    // (0: it pastes the clipboard's); the executable file whose process reads for the program instead, past that count
    // (none: another process of the window's executable).
    struct Chord {
        unsigned long window = 0;
        pid_t process = 0;
        platform::WindowPaste paste;
        bool unchecked = false;
        bool knowsReaders = false;
        bool judged = false;
        std::optional<std::uint64_t> readsBefore;
        std::string otherwise;
        Claim primaryClaim = 0;
        std::string_view server = {};
    };
    // After the pause that follows a chord: a refusal is told and the text left in place; a program that read none of
    // the text, or whose read cannot be seen, has pasted nothing we know of: told so, the text left in both
    // selections (and given back after all where it reads it soon after); else the paste is told and the selections
    // are given back.
    QCoro::Task<void> settlePaste(Chord chord, Round round);
    // After the while a program may still read the text in, or once a newer delivery ended it: where it did, as after
    // a paste (the notice `told` withdrawn); else the text stays where it is, but where a newer delivery speaks for
    // the selections now: the notice is withdrawn, and the primary selection taken for it given back.
    QCoro::Task<void> settleLateRead(Chord chord, std::string told, Round round);
    // Puts `round`'s text on the primary selection as well, where it is not yet, keeping what was there to give back.
    QCoro::Task<void> offerOnPrimary(const Round& round);
    // The selections the chord of `paste` may paste from there: the clipboard, the primary selection, or both where it
    // pastes either by the focused part (a desktop without a primary selection has only the clipboard).
    std::vector<platform::Clipboard*> pastedFrom(const platform::WindowPaste& paste) const;
    // Our claim that `chord`'s paste reads in `selection`: the round's on the clipboard, the chord's on the primary one.
    Claim claimIn(const platform::Clipboard* selection, const Chord& chord, const Round& round) const;
    // Whether each of `selections` still holds our claim there.
    bool holdsOurs(const std::vector<platform::Clipboard*>& selections, const Chord& chord, const Round& round) const;
    // Whether the chord's program read the text from the selections it may paste.
    bool readBy(const Chord& chord, const Round& round) const;
    // Whether the chord's program was refused the text in the selections the chord read, and read it from none.
    bool refusedBy(const Chord& chord, const Round& round) const;
    // Gives back what `round` keeps of each selection: the primary selection's first.
    QCoro::Task<void> restoreSelections(Round round);
    // Puts `restore` back into `selection` (an empty text leaves it empty), unless it no longer holds `over`, our
    // claim (nor, from no newer delivery, another program's copy of `delivered`).
    QCoro::Task<void> giveBack(platform::Clipboard& selection, std::string restore, Claim over,
                               platform::SharedText delivered, std::uint64_t round);
    // Whether the selection holds our claim `ours`, or another program's copy of `delivered` (a clipboard
    // manager's, read aside) where no newer delivery of ours claimed it since `round`.
    QCoro::Task<bool> shows(platform::Clipboard& selection, Claim ours, platform::SharedText delivered,
                            std::uint64_t round) const;
    // Waits, bounded by kHeldKeysSeconds, until no modifier key is down; false where one still is.
    QCoro::Task<bool> keysLetGo();
    // `paste`: how the target's window pastes, for the notice of a text on the clipboard.
    void tell(DeliveryOutcome outcome, const Outcome& told, const platform::WindowPaste& paste = {}) const;
    // The same for `round`, whose text stays where it is unless it was pasted.
    void tell(DeliveryOutcome outcome, const Round& round, const platform::WindowPaste& paste = {});
    // `round` did not paste, and a newer delivery of ours has the selections: told on the clipboard without a notice
    // (the newer one's says where its text is), giving nothing back.
    void endQuietly(const Round& round);
    void notify(const std::string& notice) const;
    // Takes back a notice said before.
    void withdraw(const std::string& notice) const;
    // Runs `step` after `seconds`, kept by the tasks when given. A quit (their closing) ends the pause at once when
    // `ready` says that what it waits for has happened; the delivery's end drops the step.
    void after(double seconds, std::function<QCoro::Task<void>()> step, std::function<bool()> ready = {});
    // Runs `step` as soon as `ready` holds, looked at every kLateLookSeconds, else after `seconds`, with whether it
    // held. A quit runs it at once; the delivery's end drops it.
    void once(double seconds, std::function<bool()> ready, std::function<QCoro::Task<void>(bool)> step);

    Services services_;
    platform::Clock& clock_;
    platform::TaskScope* tasks_;
    std::stop_source stop_;
    platform::Lifetime lifetime_;
    std::uint64_t rounds_ = 0;
    std::array<Kept, 2> kept_;
};

} // namespace parlane
