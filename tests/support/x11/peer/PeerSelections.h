#pragma once
// What the X11 tests' peer (X11Peer.cpp) does with X selections and its own lines, shared by its modes: reading a
// selection (in parts too), serving one, taking one at a fresh server time, and the lines it says and reads.

#include <X11/Xlib.h>

#include <poll.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace parlane::testing::peer {

inline Display* display = nullptr;
// Whole lines read from standard input, not yet acted on.
inline std::vector<std::string> commands;

void say(const std::string& line);
// Waits for X events or commands, or for standard input to close; false when it closed.
bool waitForEvents();
// Waits (at most `ms`) for events or input, for a peer that also watches a selection's owner; false once standard
// input closed. Commands are left to the caller.
bool idle(int ms);
// Reads whatever events have come, doing nothing with them.
void discardEvents();

// Waits (at most `limit`) for an event that `matches` says is the one.
template <typename Matches>
bool waitForEvent(XEvent& event, Matches matches, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (XCheckIfEvent(
                display, &event,
                [](Display*, XEvent* candidate, XPointer arg) -> Bool {
                    return (*reinterpret_cast<Matches*>(arg))(*candidate) ? True : False;
                },
                reinterpret_cast<XPointer>(&matches)))
            return true;
        pollfd fd{ConnectionNumber(display), POLLIN, 0};
        poll(&fd, 1, 10);
    }
    return false;
}

// The bytes of a property of 8-bit items on `window`, deleting it; `type` none when there was none.
std::string takeProperty(Window window, Atom property, Atom& type);
// `selection` (CLIPBOARD, PRIMARY) as UTF8_STRING into `property` on `window` (which selects PropertyChangeMask),
// taking a transfer in parts (INCR) part by part; none when the owner refused, did not answer within `limit`, or
// sent no next part within the tests' bound (only a hang takes that long, however busy the machine).
std::optional<std::string> readSelection(Atom selection, Window window, Atom property, Time time,
                                         std::chrono::milliseconds limit);
std::optional<std::string> readClipboard(Window window, Atom property, Time time);

// A server time later than `after`: the time of a zero-length property change on the window.
Time serverTime(Window window, Time after);
// Takes `selection` at a server time later than `claimed`, which it advances.
void claimSelection(Atom selection, Window window, Time& claimed);

// How a transfer in parts goes: the pause before each part, the parts sent before it stops for good, and whether
// each part sent is said ("part <n>", from 1; the empty last one too).
struct Pace {
    std::chrono::milliseconds pause{0};
    std::size_t parts = SIZE_MAX;
    bool told = false;
};
inline Pace pace;

// Answers a request for our selection's text `content`, offered as `offered` (in parts when it is large).
void serveRequest(const XSelectionRequestEvent& request, const std::string& content, Atom offered);

std::string letters(std::size_t size);
// An unmapped window that selects property changes.
Window hiddenWindow();

} // namespace parlane::testing::peer
