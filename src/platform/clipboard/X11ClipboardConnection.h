#pragma once
// X11Clipboard's two connections to the X server and the thread that serves them; X11Clipboard's own, included
// by its sources only. The serving of other programs' requests (X11ClipboardServing.cpp), the reading of another
// program's text (X11ClipboardReading.cpp) and the handover to the clipboard manager (X11ClipboardHandOver.cpp)
// each have a source of their own.

#include "platform/clipboard/AnswerBudget.h"
#include "platform/clipboard/X11Clipboard.h"
#include "platform/files/FileDescriptor.h"
#include "platform/files/Processes.h"
#include "platform/log/Logger.h"

#include <sys/types.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace parlane::platform {

const Logger& clipboardLogger();

namespace x11clipboard {

using Deadline = std::chrono::steady_clock::time_point;
using Text = std::shared_ptr<const std::string>;
// An executable file, as the file system names it (device and inode): a process's, seen through /proc.
using Executable = std::pair<dev_t, ino_t>;

struct FreeReply {
    void operator()(void* reply) const { std::free(reply); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeReply>;

// A program that has read the whole of a text of ours: by the id base its windows share; its process, as the
// server knows its clients' (0 for one it cannot tell), with what that process ran (and that file's name), its stat
// and the line it was started on, seen at its first read (a process that reads for another, as Wine's explorer.exe,
// may have ended by the time it is asked about); and the number of its first read of the text, as Connection::reads
// counts them, and when that was.
struct Reader {
    std::uint32_t program = 0;
    pid_t process = 0;
    std::optional<Executable> executable;
    std::string executableName; // its file's name
    std::optional<ProcessStat> stat;
    std::vector<Member> line;
    std::uint64_t firstRead = 0;
    Deadline firstAt{};
};

// A read of a claim of ours for which no paste chord went, this soon after the claim, was not a person's paste: its
// process reads every text set (a screen reader, a watcher that polls).
inline constexpr std::chrono::seconds kUnaskedRead{2};
// How many earlier claims of each selection are kept for what their readers did.
inline constexpr std::size_t kEarlierClaims = 16;

// Where a read of another program's text fell silent, if it did.
enum class Silence { none, beforeAnswer, midway };

// The steady clock, for bounds given no other.
const Clock& steadyClock();
// A test's clock moves without waking a waiter: one waiting on a clock looks at it at least this often.
inline constexpr std::chrono::milliseconds kClockLook{20};

} // namespace x11clipboard

// Two connections, one window. The serving thread reads every event of the first, which owns the selection;
// the main thread and the readers send their requests on it too (xcb is thread-safe) and wait, bounded, for what
// the thread hands over. The serving thread writes only on the second, `answers`: a write that waits for the server
// reads whatever has come meanwhile into the writing connection's queue, and on the first, under a flood of requests,
// that would be the flood. The first connection is thus read one buffer at a time, as fast as it is handled.
struct X11Clipboard::Connection {
    using Deadline = x11clipboard::Deadline;
    using Text = x11clipboard::Text;
    using Silence = x11clipboard::Silence;
    using Selection = X11Clipboard::Selection;

    xcb_connection_t* connection = nullptr;
    xcb_connection_t* answers = nullptr;
    xcb_window_t window = 0;
    std::uint32_t maxPropertyBytes = 0;
    // The bits of a window id that tell it from the other windows of its program (the same for every client).
    std::uint32_t resourceMask = 0;
    // Whether the server tells the process of each of its clients (the X-Resource extension, 1.2 on).
    bool tellsProcesses = false;

    xcb_atom_t clipboard = 0, targets = 0, timestamp = 0, utf8 = 0, text = 0, textPlainUtf8 = 0, incr = 0, clock = 0,
               incoming = 0, clipboardManager = 0, saveTargets = 0, saving = 0, multiple = 0, compoundText = 0,
               textPlain = 0;

    FileDescriptor wake;
    std::atomic<bool> stopping{false};
    std::thread thread;

    // One read of another program's text at a time: they share `read`.
    std::mutex reading;
    mutable std::mutex mutex;
    std::condition_variable changed;
    // What our last claim of each selection put there (none: a clear), and its time. Whether the claim still holds
    // is the server's to say: once another program owns the selection, requests go to it, so a lost claim needs no
    // bookkeeping here. Shared with the transfers that serve it, which outlive a newer claim.
    struct Held {
        Text owned;
        xcb_timestamp_t since = XCB_CURRENT_TIME;
        // Which claim it is (Clipboard::Claim): its number in `reads`, and when it was made.
        std::uint64_t claim = 0;
        Deadline made{};
        // The count of `reads` when a paste chord went out for it (markPasteChord): reads up to it were unasked.
        std::optional<std::uint64_t> chord;
        // The programs that have read the whole of `owned` from us (a clipboard manager that watches the clipboard
        // reads each text as it is set). At most one per client slot of the server.
        std::vector<x11clipboard::Reader> readers;
        // The programs refused `owned` because the target they asked for cannot hold all of it (STRING for a
        // character outside Latin-1), by the same id base.
        std::vector<std::uint32_t> refused;
        // Those of them refused it as TEXT: Athena's text in its 8-bit form asks for TEXT, then COMPOUND_TEXT, then
        // STRING, and inserts whatever comes as Latin-1.
        std::vector<std::uint32_t> refusedAsText;
    };
    std::array<Held, 2> held;
    // The claims of each selection before the one held, oldest first, without their texts: a paste is judged by the
    // readers of its own claim, and a reader by what it read of ours before.
    std::array<std::deque<Held>, 2> earlier;
    // The reads of our texts served and our claims made so far, in both selections: each claim and each reader's
    // first read is numbered by it.
    std::uint64_t reads = 0;
    // Server times: the n-th property change on our clock property answers the n-th request for the time.
    std::uint64_t clocksAsked = 0, clocksSeen = 0;
    xcb_timestamp_t lastClock = XCB_CURRENT_TIME;
    // The one conversion of another program's selection under way.
    struct Read {
        xcb_atom_t selection = 0;
        xcb_timestamp_t time = XCB_CURRENT_TIME;
        xcb_atom_t target = 0;
        bool pending = false, answered = false, done = false, refused = false, incremental = false;
        // As they came: joined by the reader, so that the serving thread never copies what it has taken (a
        // growing string's copy of tens of MiB would hold it longer than an owner may stay silent).
        std::vector<std::string> parts;
        std::size_t size = 0;
        const Clock* clock = nullptr; // the read's, on which `heard` is
        Deadline heard; // when the owner last sent something
    } read;
    // The clipboard manager's answer to our request to save the text (none: not yet).
    struct Save {
        bool pending = false;
        std::optional<bool> saved;
    } save;
    bool broken = false;

    // The serving thread's own: what it may still write, and our large texts going out in parts (ICCCM's INCR).
    AnswerBudget budget{std::chrono::steady_clock::now()};
    struct Transfer {
        xcb_atom_t selection = 0;
        xcb_window_t requestor = 0;
        xcb_atom_t property = 0;
        xcb_atom_t type = 0;
        Text text;               // the claim's text, which the requestor reads whole once the transfer ends
        std::uint64_t claim = 0; // which claim that was
        Text bytes;              // that text in the transfer's target
        std::size_t sent = 0;
        Deadline stalls;
    };
    std::vector<Transfer> transfers;

    // Not connected (`connection` none) when no X server answers, or when the serving thread or its wake-up could not
    // be made (said in a warning).
    Connection();
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // The serving thread may be asleep in poll() while a reply wait or a write on the main thread has already
    // taken its events off the socket into xcb's queue.
    void poke() const;
    void serve();
    void disconnect();
    void handle(xcb_generic_event_t* event);

    // Waits on `changed` until `ended` holds or `bounds` reaches `due()`.
    template <typename Due, typename Ended>
    void waitOn(std::unique_lock<std::mutex>& lock, const Clock& bounds, Due due, Ended ended)
    {
        for (auto left = due() - bounds.now(); !ended() && left > Clock::Duration::zero(); left = due() - bounds.now())
            changed.wait_for(lock, std::min<Clock::Duration>(left, x11clipboard::kClockLook), ended);
    }

    // A fresh server time: the time of a zero-length change of a property on our window. None once `deadline` (on
    // `bounds`) has passed or `bound` asks to stop first.
    std::optional<xcb_timestamp_t> serverTime(Deadline deadline, std::stop_token bound = {},
                                              const Clock& bounds = x11clipboard::steadyClock());
    xcb_atom_t atomOf(Selection selection) const
    {
        return selection == Selection::clipboard ? clipboard : xcb_atom_t(XCB_ATOM_PRIMARY);
    }
    Held& heldOf(Selection selection) { return held[std::size_t(selection)]; }
    // The selection of ours that `atom` names; none for another.
    std::optional<Selection> selectionOf(xcb_atom_t atom) const;
    xcb_window_t owner(Selection selection) const;
    xcb_window_t ownerOf(xcb_atom_t selection) const;
    // The class a window's WM_CLASS names (its instance name when the class is empty); "" without one, or once the
    // window is gone.
    std::string windowClass(xcb_window_t of) const;
    // What our last claim put there, while it holds.
    Text ours(Selection selection) const;
    // Which claim of ours the selection holds (Clipboard::claim); 0 for none.
    std::uint64_t claimHeld(Selection selection) const;
    void claim(Selection selection, Text value, Deadline deadline);
    // Marks the claim the selection holds as pasted by a chord from now on; the count of reads and claims so far.
    std::uint64_t markPasteChord(Selection selection);
    // Our claim of `selection` numbered `claim`, held or earlier (kEarlierClaims); none once forgotten. Under the lock.
    const Held* claimOf(Selection selection, std::uint64_t claim) const;
    Held* claimOf(Selection selection, std::uint64_t claim);

    // Serving other programs' requests (X11ClipboardServing.cpp).

    // A requestor's window that went away ends what we were sending there; other errors need nothing.
    void failed(const xcb_generic_error_t& error);
    void answer(const xcb_selection_request_event_t& request);
    // Our text (or what is known of it) as `target` into the requestor's property; false for a target we do not
    // offer, or a large text while too many transfers are under way.
    bool put(xcb_atom_t selection, xcb_window_t requestor, xcb_atom_t target, xcb_atom_t property, const Text& served,
             std::uint64_t claim, xcb_timestamp_t since, std::size_t& written);
    // Several targets in one request (ICCCM's MULTIPLE, as the clipboard managers of GNOME and Xfce save a text):
    // the requestor's property lists them in pairs with a property for each, and a pair that could not be filled
    // gets none for its property.
    bool putSeveral(xcb_atom_t selection, xcb_window_t requestor, xcb_atom_t listed, const Text& served,
                    std::uint64_t claim, xcb_timestamp_t since, std::size_t& written);
    static auto goingTo(xcb_window_t requestor, xcb_atom_t property);
    // Texts up to this size go in one property; larger ones in parts of it, as the toolkits do.
    std::size_t partBytes() const;
    // The INCR answer: the property names the type INCR and a lower bound of the size; the parts follow as
    // the requestor deletes each (we watch its window's properties meanwhile), an empty part last.
    bool startTransfer(xcb_atom_t selection, xcb_window_t requestor, xcb_atom_t property, xcb_atom_t type, Text served,
                       std::uint64_t claim, Text bytes);
    // Our text as text `target`, and the type it goes as; none for a target we do not offer, or one that cannot hold
    // the whole text. TEXT leaves the form to us: STRING, where that holds it, as every program that asks for TEXT
    // reads it (xedit takes whatever comes as Latin-1). `latin1Only`: the requestor reads any text as Latin-1.
    std::optional<std::pair<Text, xcb_atom_t>> asTarget(xcb_atom_t target, const Text& served,
                                                        bool latin1Only = false) const;
    // Whether `target` is one of the text targets that hold only some characters (STRING, TEXT, text/plain).
    bool narrows(xcb_atom_t target) const { return target == XCB_ATOM_STRING || target == text || target == textPlain; }
    // The requestor took what was in `property`: the next part goes there (an empty one ends the transfer).
    void sendPart(xcb_window_t requestor, xcb_atom_t property);
    template <typename Which>
    void endTransfers(Which which);
    void dropStalledTransfers();
    // Sleeps until the next stall is due, when a transfer is under way.
    int pollTimeout() const;
    // The whole text of our claim `claim` went to `requestor` from `selection`: counted for that claim.
    void tookText(xcb_atom_t selection, xcb_window_t requestor, std::uint64_t claim);
    // Runs `record` on our claim `claim` of `selection`, under the lock, while it is kept.
    template <typename Record>
    void count(xcb_atom_t selection, std::uint64_t claim, Record record);
    // `requestor` was refused the text of our claim `claim` of `selection` in `target`, which cannot hold all of it:
    // counted as tookText is.
    void refusedText(xcb_atom_t selection, xcb_window_t requestor, xcb_atom_t target, std::uint64_t claim);
    // Whether `requestor`'s program was refused the text of our claim `claim` of `selection` as TEXT.
    bool refusedAsText(xcb_atom_t selection, xcb_window_t requestor, std::uint64_t claim);
    // Whether a window of `program`'s (any window of it), or where `process` is given a process of its own or, past
    // read `after`, of its executable or of the executable file named `server` (as X11Clipboard::readBy tells), has
    // read the text of our claim `claim` of `selection`.
    bool readBy(Selection selection, std::uint64_t claim, xcb_window_t program, pid_t process = 0,
                std::optional<std::uint64_t> after = {}, std::string_view server = {}) const;
    // Whether the process of `reader` has read a claim of ours unasked: up to the chord marked for it, or for one with
    // no chord within kUnaskedRead of it. Under the lock.
    bool readsUnasked(const x11clipboard::Reader& reader) const;
    // The first claim of ours, of either selection, made after the count `after`; the largest count where none was.
    std::uint64_t nextClaimAfter(std::uint64_t after) const;
    // The process of the client that made `window`, as the server tells it; 0 where it cannot. The serving thread's:
    // a round trip on `answers`.
    pid_t processOf(xcb_window_t window) const;
    // Whether `program` was refused the text of our claim `claim` of `selection`, and has not read it in another
    // target.
    bool refusedTo(Selection selection, std::uint64_t claim, xcb_window_t program) const;
    // The id base that every window of `window`'s program (its X client) shares.
    std::uint32_t programOf(xcb_window_t window) const { return window & ~resourceMask; }

    // Reading another program's text (X11ClipboardReading.cpp).

    // Reads and deletes our incoming property; none when it is gone.
    std::optional<std::pair<xcb_atom_t, std::string>> takeIncoming();
    void converted(const xcb_selection_notify_event_t& notify);
    void takeChunk();
    // Another program's selection converted to `target`: the bytes, or none when it refused, or gave no first
    // answer within `firstAnswer`, or then fell silent for `silence` before it had sent all (`silent` then says
    // which). Each part it sends gives it another `silence`.
    // Both bounds are on `clock`.
    std::optional<std::string> convert(Selection selection, xcb_atom_t target, xcb_timestamp_t time,
                                       std::chrono::milliseconds silence, std::chrono::milliseconds firstAnswer,
                                       const Clock& bounds, Silence& silent);

    // The handover to the clipboard manager (X11ClipboardHandOver.cpp).

    // Asks the clipboard manager to copy what we own (ICCCM's SAVE_TARGETS, naming the targets it should keep),
    // which it reads from us as any program does, and waits until it answers; a manager that has read the text
    // already is not asked. Without a yes, judged by what holds at the end: who owns the clipboard, and whether the
    // manager has read the text since it was set. Waits until `bound` asks to stop.
    HandOver handOver(std::stop_token bound);
    // The manager's answer names our property when it has the text, none when it could not take it.
    void managerAnswered(const xcb_selection_notify_event_t& notify);
};

} // namespace parlane::platform
