#pragma once
// A look inside the window a text is pasted into, as far as its names leave the paste chord open (PasteChord.h):
// what its desktop entry says it is (read beforehand, DesktopEntries.h), whether its program holds a pseudo-terminal
// (its open files in /proc) and the part of it with the keyboard focus (the accessibility bus). Off the main thread,
// each step only when what came before leaves the chord open, all of it within one bound from the look's start: what
// is not known by then stays unknown. Desktop entries not read yet, or read in part where what is left could tell of
// the window, leave the whole look unknown.

#include "platform/async/Lifetime.h"
#include "platform/keys/PasteChord.h"
#include "platform/workspace/DesktopEntries.h"
#include "platform/workspace/RunningApplication.h"

#include <QCoro/QCoroTask>
#include <QObject>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace parlane::platform {

class AccessibleFocus;
class TerminalPast;

// Where a look reads cgroups: the unified hierarchy's folder and the folder below it that a process is in.
struct CgroupTree {
    // Empty where no unified hierarchy is mounted.
    std::filesystem::path root;
    // The folder of process `pid` below `root` ("/user.slice/…"); none where it cannot be read.
    std::function<std::optional<std::string>(pid_t)> folderOf;
};

// The machine's own: the unified hierarchy where it is mounted, each process's from /proc/<pid>/cgroup.
CgroupTree machineCgroups();

class WindowInspector {
public:
    virtual ~WindowInspector() = default;

    // What is inside the application's window, whose names found `row` (programRow); nothing for a process of
    // another computer (no program name seen here). Resumes on the main thread.
    virtual QCoro::Task<WindowInside> inspect(RunningApplication app, ProgramRow row) = 0;
};

// How long a process of a family has to be running to count as settled: a terminal's host may not have opened its
// terminal yet.
inline constexpr std::chrono::milliseconds kSettledAfter{1000};

// The most a whole look inside a window takes.
inline constexpr std::chrono::milliseconds kLookBound{250};

// How a DesktopWindowInspector looks.
struct InspectorOptions {
    // The most a whole look takes.
    std::chrono::milliseconds bound = kLookBound;
    // Where the programs' cgroups are read.
    CgroupTree cgroups = machineCgroups();
    // How long a process of a family has to be running to count as settled.
    std::chrono::milliseconds settled = kSettledAfter;
};

class DesktopWindowInspector final : public WindowInspector {
public:
    static constexpr std::chrono::milliseconds kBound = kLookBound;
    // How often a window that stays in front is looked at again while its family has not settled.
    static constexpr int kLooksAgain = 3;

    // `focus`: the accessibility bus, none to look at no focus; `dataFolders`: where desktop entries are found
    // (their "applications" folders), read from now on.
    DesktopWindowInspector(std::shared_ptr<AccessibleFocus> focus, std::vector<std::filesystem::path> dataFolders,
                           InspectorOptions options = {});
    ~DesktopWindowInspector() override;

    QCoro::Task<WindowInside> inspect(RunningApplication app, ProgramRow row) override;

    // Looks at the pseudo-terminals of the application's family as a paste's look does, within the same bound, so
    // that a terminal seen there now counts at a later paste (the first one included) when its host is between two
    // lives by then. On the worker pool; nothing waits for it. For a window that came to the front: where a process of
    // the family had not settled (a terminal's host restarting), looked at again once it has, while `stillInFront`
    // says the window is (kLooksAgain times at most). Main thread.
    void learn(const RunningApplication& app, std::function<bool()> stillInFront = {});
    // Whether a look that learn started, or one it is to make again, has not ended yet. Main thread.
    bool learning() const { return learning_ > 0; }

    const DesktopEntries& entries() const { return entries_; }

private:
    // Looks at process `pid`'s family on a worker; where it has not settled, again once it has, `again` more times.
    void lookToLearn(pid_t pid, std::function<bool()> stillInFront, int again);

    std::shared_ptr<AccessibleFocus> focus_;
    DesktopEntries entries_;
    std::chrono::milliseconds bound_;
    std::chrono::milliseconds settled_;
    std::shared_ptr<const CgroupTree> cgroups_;
    std::shared_ptr<TerminalPast> past_;
    int learning_ = 0;
    // The looks to make again wait on its timers; they go with it.
    std::unique_ptr<QObject> timers_;
    Lifetime lifetime_;
};

// Whether process `pid` holds a pseudo-terminal's master side; none when its open files cannot be seen, or not all
// of them were seen by `deadline` or within the first `kDescriptorLimit`.
std::optional<bool> holdsPseudoTerminal(pid_t pid, std::chrono::steady_clock::time_point deadline);
inline constexpr int kDescriptorLimit = 4096;

// The programs whose families were seen holding a terminal in a process they started, for as long as each program's
// own process lives. A terminal's host that restarts leaves a gap with no terminal in the family (the old host has
// ended, the new one has not opened its terminal yet, which may take it longer than any settling age), so for such a
// program "none seen now" is not "none". A terminal the program's own process holds is not remembered: a panel it
// closes (Kate's) leaves nothing behind. Thread-safe.
class TerminalPast {
public:
    static constexpr std::size_t kPrograms = 256;

    // What a look at the family of process `pid`, started at `started` (clock ticks after boot), found, given what
    // earlier looks found.
    PseudoTerminals judge(pid_t pid, unsigned long long started, PseudoTerminals now);

private:
    struct Program {
        pid_t pid;
        unsigned long long started;
    };
    std::mutex mutex_;
    std::vector<Program> held_; // oldest first
};

// Where a family is read from: the kernel's lists of each thread's children (a read per thread of the family), or
// every process's parent (a read per process of the machine).
enum class FamilyRoad {
    cheaper, // the lists, unless the family's threads outnumber the machine's processes
    childrenLists,
    everyProcess,
};

// How a family is looked at.
struct FamilyLook {
    // How long a descendant has to be running to count as settled: a terminal's host may not have opened its
    // terminal yet.
    std::chrono::milliseconds settled = kSettledAfter;
    // What earlier looks found, judged and kept; none: this look alone.
    TerminalPast* past = nullptr;
    // Runs between the family's two reads, before the second (tests change the family there).
    std::function<void()> betweenReads = {};
    // Where the family is read from; every process's parent where the kernel keeps no lists of children.
    FamilyRoad road = FamilyRoad::cheaper;
    // Where cgroups are read; none: the machine's.
    const CgroupTree* cgroups = nullptr;
};

// Which of process `pid` and the processes it started (its descendants, at most `kDescendantLimit`) hold a
// pseudo-terminal's master side. "None" only where none was seen in a family that held still: a family that changed
// during the look, a descendant that ended, or started less than `settled` before it, or one whose files we cannot
// read leave the answer unknown, as do the process's own files unread, a look past `deadline` and a family too large.
// A descendant whose files are closed to us (not dumpable, another user's) is passed over where its controlling
// terminal shows it runs no terminal's shell: none, or the one the window's own process runs in (a program started
// from a terminal). A terminal's host started by a launcher that ended has left the line of descendants (init or a
// subreaper took it) but keeps what the program has of its own, which counts as the family too, with what it started:
// the program's own cgroup (the scope a desktop made for it, or for a launcher that started it: none of its line there
// a terminal's shell, no member older than it and off its line a terminal or a terminal's shell), and its process
// group and session where it or a process of its family leads them (not a login shell's or the desktop's). Only what
// belongs to the program's own life counts there: a process started no earlier than the program, not on the line it
// was started on, and not started by an older process of that cgroup (the terminal a program was started from shares
// its scope and the shells it opens later). Such a host is a child of one of the program's ancestors (the nearest subreaper, or init): their lists of
// children tell the group's and session's members. The family is read twice, the second time on the road the first
// took: from the kernel's lists of each thread's children where it keeps them, so that the look's cost follows the
// family and the line it was started on, not the machine, unless they have more threads than the machine has
// processes (a browser's); else from every process's parent.
PseudoTerminals pseudoTerminalsOf(pid_t pid, std::chrono::steady_clock::time_point deadline,
                                  const FamilyLook& how = {});

// What a look at a family found, and where it is unknown only because a process of it had not settled (it started
// lately, is ending or ended, or the family changed during the look), how long until a look may know more.
struct FamilyFinding {
    PseudoTerminals found = PseudoTerminals::unknown;
    std::optional<std::chrono::milliseconds> settlesIn = {};
};
// The same as pseudoTerminalsOf, with when to look again.
FamilyFinding lookAtFamily(pid_t pid, std::chrono::steady_clock::time_point deadline, const FamilyLook& how = {});
inline constexpr int kDescendantLimit = 512;

// Whether the kernel keeps lists of children (/proc/<pid>/task/<tid>/children).
bool kernelListsChildren();

// Whether process `pid` has Konsole's part loaded; none when its map of files cannot be read in full, by `deadline`
// or within kMapBytes.
std::optional<bool> hasKonsolePart(pid_t pid, std::chrono::steady_clock::time_point deadline);
inline constexpr std::size_t kMapBytes = 16 * 1024 * 1024;

} // namespace parlane::platform
