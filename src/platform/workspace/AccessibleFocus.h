#pragma once
// The part of a program's window that has the keyboard focus, as the program tells the desktop's accessibility bus
// (AT-SPI over D-Bus): GTK, Qt, Chromium/Electron and Java programs put their windows' widgets there, with a role
// (terminal, text, list …) and states (focused, editable …). Qt programs put theirs there only while the bus says
// that assistive technology is on, which this never asks for (see the README).
//
// A look is blocking and meant for a worker thread: it finds the bus as AccessibilityBus does, then the program's
// connections on the bus by their process, then the focused object by a walk of the active window's tree (GTK's
// Collection search does not find it), a level at a time with the questions of a level sent together, bounded in
// objects; each step within what is left of the look's deadline. Where no bus runs, where it does not answer, or
// where the program shows nothing, the part is unknown.

#include "platform/accessibility_bus/AccessibilityBus.h"
#include "platform/keys/PasteChord.h"

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace parlane::platform {

class AccessibleFocus {
public:
    using Deadline = std::chrono::steady_clock::time_point;

    // `namedBus`: the bus named outright, as AccessibilityBus takes it.
    explicit AccessibleFocus(std::string namedBus = {});
    ~AccessibleFocus();
    AccessibleFocus(const AccessibleFocus&) = delete;
    AccessibleFocus& operator=(const AccessibleFocus&) = delete;

    // The focused part of the windows of process `pid`. A look while another is under way (a bus that holds one)
    // answers unknown at once.
    FocusedPart find(pid_t pid, Deadline deadline);

    // The bus a look would go to now, checked to answer by `deadline`; it waits for a look under way.
    using FoundBus = platform::FoundBus;
    FoundBus answeringBus(Deadline deadline);

    // The most objects a walk of one window visits.
    static constexpr int kWalkLimit = 4000;

private:
    struct Buses;

    std::mutex mutex_; // one look at a time: the connections and what they learnt are its own
    std::unique_ptr<Buses> buses_;
};

} // namespace parlane::platform
