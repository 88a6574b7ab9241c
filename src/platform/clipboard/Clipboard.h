#pragma once
// The general pasteboard, plain text only: read, write, clear. Main thread.

#include "platform/async/Clock.h"

#include <QClipboard>
#include <QCoro/QCoroTask>

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace parlane::platform {

// A text the clipboard and its caller both keep, rather than each a copy (a dictation may be tens of MiB).
using SharedText = std::shared_ptr<const std::string>;

class Clipboard {
public:
    virtual ~Clipboard() = default;

    // The plain text on the clipboard; none when it holds no text (nothing, or only an image).
    virtual std::optional<std::string> text() const = 0;
    // The same without holding the main thread while another program sends its text, however long that takes.
    // Resumes on the main thread; the clipboard may have gone by then.
    virtual QCoro::Task<std::optional<std::string>> textAside() const;
    // Replaces everything on the clipboard with the text (taken, not copied: a text may be hundreds of MiB).
    virtual void setText(std::string text) = 0;
    // The same for a text the caller keeps too (never empty: null); by default a copy goes on the clipboard.
    virtual void setSharedText(SharedText text);
    // Empties the clipboard (every kind of content).
    virtual void clear() = 0;
    // True while the clipboard is ours and holds exactly `text`: another program's later copy, or a claim of
    // ours that the system refused, makes it false.
    virtual bool holds(const std::string& text) const = 0;
    // Which claim of ours the clipboard holds now: a number that no other claim of this clipboard or its primary
    // selection had, and later claims have larger ones; 0 while it holds none of ours (another program's copy, a
    // clear, a claim refused) or where that is not known.
    using Claim = std::uint64_t;
    virtual Claim claim() const;
    // The primary selection (X11's PRIMARY: the text selected last, which the middle button and xterm's Shift+Insert
    // paste) as a clipboard of its own, which goes with this one; none where the system has none.
    virtual Clipboard* primarySelection();
    // A paste chord goes out now, to paste what the selections hold: reads of those claims before it were not asked
    // for by a paste (a program that reads every text set). The count of reads of our texts served and of claims made
    // so far, here and in the primary selection: what came after this moment is past it.
    virtual std::uint64_t markPasteChord();
    // Whether the program of `window` has read the whole of our text of `claim` here (a paste into it has taken it):
    // its X client; where its process is given (`process`: the one the X server names as the window's, never a pid
    // the window claims), a client of that process (a second connection of its own), of a process it started that runs
    // on no terminal of another (a helper of its own), or of the process group or session it leads; and, for a read
    // that came after `after` (a markPasteChord) and before our next claim of either selection (which may have set it
    // off), the first read of that claim by a process of the same executable that has not been seen reading our texts
    // unasked (Wine's explorer.exe reads for every Windows program of its prefix, at its paste; another program of
    // that executable, as Orca of Python's, reads every text set, and counts for none). With `server` named, the first
    // read after `after` counts where it is a process of the executable file of that name instead, whatever we claimed
    // since (GNUstep's pasteboard server, gpbs, reads the selections for every GNUstep program at its paste, and no
    // text at an owner's change). False where that is not known.
    virtual bool readBy(Claim claim, unsigned long window, pid_t process = 0, std::optional<std::uint64_t> after = {},
                        std::string_view server = {}) const;
    // Whether readBy knows of every program that reads our text here.
    virtual bool knowsReaders() const;
    // Whether the program of `window` asked for our text of `claim` here in a form that cannot hold all of it (an old
    // program's Latin-1), was refused, and has not read it in another form since: its paste took nothing. False where
    // that is not known.
    virtual bool refusedTo(Claim claim, unsigned long window) const;

    // How the hand-over went: the manager answered that it has the text; it had read the text already, when it
    // was set, and was not asked; it refused it; or it gave no yes in time, having taken the clipboard over, read
    // the text meanwhile, or neither (only then, and after a refusal, does the text end with us).
    enum class HandOver { notOurs, noManager, saved, alreadyRead, refused, takenOver, readUnanswered, unanswered };
    // Our claim ends with the process, and the text with it, unless the desktop's clipboard manager copies it
    // first: asks it to, when the clipboard is ours and one runs that has not read the text yet, and waits (bounded)
    // until it answers, for a bound on `clock`.
    // Resumes on the main thread. At the quit, after the last change of the clipboard.
    virtual QCoro::Task<HandOver> handOverToManager(Clock& clock);
};

class X11Clipboard;

// The application's clipboard (made after the QGuiApplication, and gone before it): on X11 the CLIPBOARD
// selection through X11Clipboard (Qt's own claims may carry a stale time, and its reads wait seconds for an owner
// that does not answer), elsewhere QClipboard. On X11 its primary selection is one of these too.
class QtClipboard final : public Clipboard {
public:
    QtClipboard();
    // `silenceBound`: how long another program may send nothing before its text counts as none (X11Clipboard).
    explicit QtClipboard(std::chrono::milliseconds silenceBound);
    ~QtClipboard() override;
    QtClipboard(const QtClipboard&) = delete;
    QtClipboard& operator=(const QtClipboard&) = delete;

    std::optional<std::string> text() const override;
    QCoro::Task<std::optional<std::string>> textAside() const override;
    void setText(std::string text) override;
    void setSharedText(SharedText text) override;
    void clear() override;
    bool holds(const std::string& text) const override;
    // A copy made in one of our text fields is Qt's, which hands it over itself when it goes.
    QCoro::Task<HandOver> handOverToManager(Clock& clock) override;
    QtClipboard* primarySelection() override;
    Claim claim() const override;
    std::uint64_t markPasteChord() override;
    bool readBy(Claim claim, unsigned long window, pid_t process = 0, std::optional<std::uint64_t> after = {},
                std::string_view server = {}) const override;
    bool knowsReaders() const override;
    bool refusedTo(Claim claim, unsigned long window) const override;

private:
    // The primary selection's, through `x11` (none: through Qt's own connection).
    QtClipboard(X11Clipboard* x11, QClipboard::Mode mode);

    std::optional<std::string> qtText() const;
    // Whether a window of this process's Qt connection owns the selection (a copy made in one of our own
    // text fields): Qt answers that from memory, whereas asking it over X would wait for our own main thread.
    bool qtOwnsSelection() const;

    std::unique_ptr<X11Clipboard> ownX11_;
    X11Clipboard* x11_ = nullptr; // ownX11_'s, or its primary selection
    QClipboard::Mode mode_ = QClipboard::Clipboard;
    std::unique_ptr<QtClipboard> primary_;
};

} // namespace parlane::platform
