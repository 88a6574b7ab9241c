#pragma once
// A look inside the window a text is pasted into, as far as its names leave the paste chord open (PasteChord.h):
// the part of it with the keyboard focus (the accessibility bus), whether its program holds a pseudo-terminal (its
// open files in /proc) and what its desktop entry says it is. Off the main thread, each step only when what came
// before leaves the chord open, and within a short bound: what is not known by then stays unknown.

#include "platform/keys/PasteChord.h"
#include "platform/workspace/RunningApplication.h"

#include <QCoro/QCoroTask>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace parlane::platform {

class AccessibleFocus;

class WindowInspector {
public:
    virtual ~WindowInspector() = default;

    // What is inside the application's window; nothing for a process of another computer (no program name seen
    // here). Resumes on the main thread.
    virtual QCoro::Task<WindowInside> inspect(RunningApplication app) = 0;
};

class DesktopWindowInspector final : public WindowInspector {
public:
    static constexpr std::chrono::milliseconds kBound{250};

    // `focus`: the accessibility bus, none to look at no focus; `dataFolders`: where desktop entries are found
    // (their "applications" folders).
    DesktopWindowInspector(std::shared_ptr<AccessibleFocus> focus, std::vector<std::filesystem::path> dataFolders,
                           std::chrono::milliseconds bound = kBound);

    QCoro::Task<WindowInside> inspect(RunningApplication app) override;

private:
    std::shared_ptr<AccessibleFocus> focus_;
    std::shared_ptr<const std::vector<std::filesystem::path>> dataFolders_;
    std::chrono::milliseconds bound_;
};

// Whether process `pid` holds a pseudo-terminal's master side; none when its open files cannot be seen, or not all
// of them were seen by `deadline` or within the first `kDescriptorLimit`.
std::optional<bool> holdsPseudoTerminal(pid_t pid, std::chrono::steady_clock::time_point deadline);
inline constexpr int kDescriptorLimit = 4096;

// Which of process `pid` and the processes it started (its descendants, at most `kDescendantLimit`) hold a
// pseudo-terminal's master side. "None" only where none was seen in a family that held still: a family that changed
// during the look, a descendant that ended, or started less than `settled` before it (a terminal's host may not have
// opened its terminal yet), or one whose files we cannot read leave the answer unknown, as do the process's own files
// unread, a look past `deadline` and a family too large. A descendant whose files are closed to us (not dumpable,
// another user's) is passed over where its controlling terminal shows it runs no terminal's shell: none, or the one
// the window's own process runs in (a program started from a terminal).
inline constexpr std::chrono::milliseconds kSettled{1000};
PseudoTerminals pseudoTerminalsOf(pid_t pid, std::chrono::steady_clock::time_point deadline,
                                  std::chrono::milliseconds settled = kSettled);
inline constexpr int kDescendantLimit = 512;

// Whether process `pid` has Konsole's part loaded; none when its mapped files cannot be read in full.
std::optional<bool> hasKonsolePart(pid_t pid);

// Whether the desktop entry of the window's program says it is a terminal emulator: the entry whose StartupWMClass
// is the window's class or instance, else whose name is one of the window's names (or ends in ".<name>"), else
// whose Exec runs its executable. False when the entries could not all be read by `deadline`.
bool describedAsTerminal(const WindowFacts& window, std::span<const std::filesystem::path> dataFolders,
                         std::chrono::steady_clock::time_point deadline);

} // namespace parlane::platform
