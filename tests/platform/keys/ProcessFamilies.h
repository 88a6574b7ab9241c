#pragma once
// Families of processes a window's program may have, made for real in a process that stands for the program, and the
// look at their pseudo-terminals (WindowInspector.h): the pieces of a family and the look's finding.

#include "platform/keys/PasteChord.h"
#include "platform/workspace/WindowInspector.h"

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

namespace parlane::testing::families {

using platform::FamilyRoad;
using platform::PseudoTerminals;

// The controlling terminal a started process has.
enum class Terminal {
    inherited, // its parent's
    none,      // a session of its own, with none
    own,       // a pseudo-terminal of its own, as a terminal's shell has: it holds the master too
    outside,   // the terminal whose master the test holds
};

struct Process {
    // Its files are closed to other processes of its user (not dumpable).
    bool closed = false;
    Terminal terminal = Terminal::inherited;
    // It holds a pseudo-terminal's master side.
    bool master = false;
    // What it runs first, in the process itself (it may start processes of its own).
    std::function<void()> then = {};
};

// Starts a process that stays until the one that started it ends; returns once it is ready.
pid_t startProcess(const Process& how = {});

// A family of processes a window's program may have, made and looked at in a process of its own that stands for the
// program (run as an ordinary user, so that a process can be closed to it).
struct Family {
    const char* what;
    std::function<void()> make;
    // Whether a terminal may be held in the family, and whether in a process other than the program's own.
    bool mayHold;
    bool mayHoldInChild;
    // How long a process has to be running to count as settled; whether the look runs out of time.
    std::chrono::milliseconds settled = std::chrono::milliseconds(0);
    bool outOfTime = false;
    // What changes between the look's two reads of the family.
    std::function<void()> betweenReads = {};
    // What changes after a first look, whose findings the judged look keeps.
    std::function<void()> since = {};
    // The program runs in the terminal whose master the test holds, as one started from a terminal does.
    bool inTerminal = false;
    // A cgroup folder the program is moved into first, as a desktop moves a program it starts.
    std::string cgroup = {};
    // A folder of the test's own cgroup tree (FolderCgroups), which the program and what it starts are in.
    const char* scope = nullptr;
    // The program was started from a terminal's shell (in the terminal's cgroup where `scope` is given), leading a
    // process group of its own as a shell's job does; the terminal opens a second tab after it.
    bool fromATerminal = false;
    // What the second tab's shell runs, before the program is looked at.
    std::function<void()> inTheSecondTab = {};
    // A process older than the program in its cgroup (`scope`), off its line: a helper left by the launcher that
    // started the program and ended, or the terminal the program was started from by a shell that has ended since.
    enum class Older { none, helper, terminal } older = Older::none;
};

// Makes the family in a process that stands for the program and looks at it there, on `road`.
PseudoTerminals lookAt(const Family& family, FamilyRoad road = FamilyRoad::cheaper);

// A process of ours that ended and was not yet reaped, as a terminal's host between two shells is for a moment.
void startOneThatEnds();

// A file whose last flush, at its close, is held until the test ends; empty where none could be made.
extern std::filesystem::path gHeldFile;

// A process of ours that is ending: its files are closed and it still runs, its exit waiting for a file system to
// answer the flush of a file it held (gHeldFile). A terminal's host that ends is so for a moment.
void startOneThatIsEnding();

// Starts a terminal's host through a launcher that ends at once: the host is no longer a descendant of the program (it
// is a child of init or of a subreaper now), and ends when the program does. In the host, runs `then` first.
void startThroughALauncher(const std::function<void()>& then = {});

// In the process that stands for the program: the one process of its family that a change takes away, and the
// terminal of its own that it closes.
extern pid_t gStarted;
extern int gOwnTerminal;

// Ends gStarted.
void endTheStarted();

} // namespace parlane::testing::families
