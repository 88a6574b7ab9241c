#pragma once
// The desktop entries of the data folders' "applications" folders (and two levels below), read off the paste's road:
// a reader thread reads them once at the start and again after each change it is told of (inotify): once the folders
// have been still for a moment, and during a long run of changes (an upgrade) every half second or so. A data folder
// that is not there yet is waited for at its nearest parent that is. A paste only asks what was read last. Until the
// first reading ends, the entries say nothing; a reading cut short (kEntryLimit, kWatchLimit, a folder or entry that
// could not be read, no inotify to be had) says only what no entry it left unread, or changed unseen, could change.
//
// A data folder may sit on a file system that answers slowly or never (a network or FUSE home folder), and a read
// that waits on one cannot be called off. So the reader is a thread of its own that the owner asks to end but does
// not join: it holds only the state it shares with the owner and its own copy of the folders, and touches nothing
// else of the program (no logger, no static), so that a quit never waits on a hung folder. What a reader stuck in
// one does to the process's end depends on the file system: where the wait can be interrupted (NFS, a FUSE request
// not yet taken by its server), it ends with the process; where it cannot (a FUSE request its server has taken and
// not answered), the kernel keeps the ended process, a zombie that even SIGKILL does not take away, until the folder
// answers or is unmounted. A quit has let go of everything by then (the windows, the key binds, the single-instance
// lock and its sockets), so a next start is not held up; a process killed outright while its reader is stuck keeps
// its open files, that lock among them, until the folder answers.

#include "platform/keys/PasteChord.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

namespace parlane::platform {

class DesktopEntries {
public:
    // Starts the reader; the entries of a folder earlier in the list win over a later one's.
    explicit DesktopEntries(std::vector<std::filesystem::path> dataFolders);
    // Asks the reader to end, without waiting for it.
    ~DesktopEntries();
    DesktopEntries(const DesktopEntries&) = delete;
    DesktopEntries& operator=(const DesktopEntries&) = delete;

    // Whether the desktop entry of the window's program says it is a terminal emulator: the entry whose
    // StartupWMClass is the window's class or instance, else whose name is one of the window's names (or ends in
    // ".<name>"), else whose Exec runs its executable. None while the entries have not been read, and, from a reading
    // cut short, for any window but one whose class an entry read names.
    std::optional<bool> describedAsTerminal(const WindowFacts& window) const;

    // How many readings have ended (the first, then one after each change or run of changes).
    std::uint64_t readings() const;
    // Waits until `count` readings have ended, at most `timeout`; whether they have.
    bool waitForReadings(std::uint64_t count, std::chrono::milliseconds timeout) const;

    // The most entries one reading reads: a folder of thousands is not read to its end.
    static constexpr int kEntryLimit = 5000;
    // The most folders one reading watches (inotify watches are the user's, shared by every program).
    static constexpr int kWatchLimit = 1000;

    struct Shared;

private:
    std::shared_ptr<Shared> shared_;
};

} // namespace parlane::platform
