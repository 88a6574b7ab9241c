#pragma once
// The CLIPBOARD selection of an X server ($DISPLAY), plain text, over connections of its own; its primary
// selection (PRIMARY) is another X11Clipboard over the same connections and thread, served and read the same way.
//
// Claims carry a fresh server time (the time of a property change on our window), never the time of some
// older event: a claim older than another program's newer copy would be ignored by the server. A thread of
// its own answers other programs' requests for our text, so that they are served while the main thread is
// busy (or waits for the clipboard itself); a text too large for one request goes in parts (INCR), and
// requests beyond what the thread may write per second are dropped unanswered (AnswerBudget), so that a
// program flooding us with them cannot make our memory grow. Reading another program's text, in parts too,
// waits for as long as the owner keeps sending, up to 256 MiB; an owner whose first answer takes longer than its
// bound, or that then sends nothing for the silence bound, counts as holding no text (a warning naming its window
// class says so). Reads may run on any thread, one at a time. At the end, the text we hold can be handed to the
// desktop's clipboard manager (ICCCM's CLIPBOARD_MANAGER, SAVE_TARGETS), which reads it as any program does; one
// that has read it already, as a manager that watches the clipboard does when the text is set, is not asked.

#include "platform/clipboard/Clipboard.h"

#include <chrono>
#include <memory>

namespace parlane::platform {

class X11Clipboard final : public Clipboard {
public:
    static constexpr std::chrono::milliseconds kSilenceBound{400};
    // A busy owner may take a while to start answering; reads wait on a worker, so only the paste waits for it.
    static constexpr std::chrono::milliseconds kFirstAnswerBound{2000};
    // How long the clipboard manager may take to copy our text at the end.
    static constexpr std::chrono::milliseconds kHandOverBound{2000};

    // The first answer's bound is never shorter than the silence bound. Reads measure both on `clock` (which
    // outlives us), the steady clock when none is given.
    explicit X11Clipboard(std::chrono::milliseconds silenceBound = kSilenceBound,
                          std::chrono::milliseconds firstAnswerBound = kFirstAnswerBound,
                          const Clock* clock = nullptr);
    // Joins the serving thread and closes the connection; what we owned leaves the clipboard with us.
    ~X11Clipboard() override;
    X11Clipboard(const X11Clipboard&) = delete;
    X11Clipboard& operator=(const X11Clipboard&) = delete;

    // False when no X server answers at $DISPLAY (every call then reports an empty clipboard).
    bool connected() const;

    // Waits on the calling thread; textAside waits on a worker.
    std::optional<std::string> text() const override;
    QCoro::Task<std::optional<std::string>> textAside() const override;
    void setText(std::string text) override;
    void setSharedText(SharedText text) override;
    void clear() override;
    bool holds(const std::string& text) const override;
    // Serves the manager's requests meanwhile, kHandOverBound at most (on `clock`); with no manager, or one that has
    // read the text already, nothing waits.
    QCoro::Task<HandOver> handOverToManager(Clock& clock) override;
    Claim claim() const override;
    std::uint64_t markPasteChord() override;
    bool readBy(Claim claim, unsigned long window, pid_t process = 0, std::optional<std::uint64_t> after = {},
                std::string_view server = {}) const override;
    // Every program that reads our text reads it from our serving thread: all are known while connected.
    bool knowsReaders() const override;
    bool refusedTo(Claim claim, unsigned long window) const override;

    // PRIMARY; none when not connected. It goes with this one.
    X11Clipboard* primarySelection() override;

    // The window that owns the selection now (0: none).
    unsigned long selectionOwner() const;

private:
    struct Connection;
    enum class Selection { clipboard, primary };

    // The primary selection's, over `x11`.
    X11Clipboard(std::shared_ptr<Connection> x11, std::chrono::milliseconds silenceBound,
                 std::chrono::milliseconds firstAnswerBound, const Clock& clock);
    static std::optional<std::string> read(Connection& x11, Selection selection, std::chrono::milliseconds silence,
                                           std::chrono::milliseconds firstAnswer, const Clock& clock);

    // Shared with the reads under way on workers, which the destructor ends.
    std::shared_ptr<Connection> x11_;
    Selection selection_ = Selection::clipboard;
    std::chrono::milliseconds silenceBound_;
    std::chrono::milliseconds firstAnswerBound_;
    const Clock& clock_;
    std::unique_ptr<X11Clipboard> primary_;
};

} // namespace parlane::platform
