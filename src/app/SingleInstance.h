#pragma once
// One running Parlane per Library folder: two would mean two connections writing one store file and two sets
// of key grabs. The first process holds a lock on a file in the Library folder (an flock, which the system lets go
// of when the process ends, however it ends) and listens on local sockets named from the folder's path; a later one
// finds the lock held, asks the running process to open its studio window and leaves. A lock that a live process
// holds is never run past: a start that reaches no socket of the holder leaves too. A process that cannot make or
// write the lock at all (a read-only Library, something that is no file in its place) asks the sockets, and listens
// on them when nobody answers, so that the next start finds it. Main thread.

#include <QObject>

#include <filesystem>
#include <optional>
#include <vector>

#include "platform/files/ReadableFile.h"

class QLocalServer;

namespace parlane {

class SingleInstance : public QObject {
    Q_OBJECT
public:
    enum class Role {
        primary,   // this process runs; requests arrive as openRequested
        secondary, // another process runs and was asked to open its window
        unguarded, // the lock could not be taken and nobody answered: this process runs without the lock
        refused,   // a live process holds the lock and answered on no socket: this process must not run
    };

    // `attemptsWhileHeld`: how often, 0.1 s apart, a start that finds the lock held asks the holder, whose sockets
    // come up just after its lock.
    explicit SingleInstance(std::filesystem::path libraryFolder, QObject* parent = nullptr,
                            int attemptsWhileHeld = kAskAttemptsWhileHeld);
    ~SingleInstance() override;

    Role start();
    // The process that holds the lock as its file names it (after `refused`); none when the file names none.
    std::optional<long> holder() const { return holder_; }

    static constexpr const char* kLockFileName = "parlane.lock";
    // The socket's name in the Library folder.
    static constexpr const char* kSocketFileName = "parlane.socket";
    // A request is one short line; a peer that sends this much without a line end is cut off.
    static constexpr qint64 kMaxRequestBytes = 4096;
    static constexpr int kAskAttemptsWhileHeld = 20;

    // The socket's path for a Library folder, the same for every spelling of the folder: in $XDG_RUNTIME_DIR
    // when that is a folder of this user's that nobody else may enter (0700), where no other user can take the
    // name first; else in the Library folder itself.
    static QString serverName(const std::filesystem::path& libraryFolder);
    // Every path a running instance listens on: serverName, and the Library folder's socket, which a start whose
    // $XDG_RUNTIME_DIR differs or is unset (a cron job, su, ssh, a service) still finds.
    static std::vector<QString> serverNames(const std::filesystem::path& libraryFolder);

    // Whether a process other than this one holds the Library folder's lock: what it is recording is not ours to
    // clean up.
    static bool lockHeldElsewhere(const std::filesystem::path& libraryFolder);

signals:
    // Another start asked for the studio window.
    void openRequested();

private:
    enum class Lock { taken, held, unusable };
    Lock takeLock(std::string& why);
    void releaseLock();
    void listen();
    bool askRunning();

    std::filesystem::path folder_;
    int attemptsWhileHeld_;
    std::optional<platform::ReadableFile> lock_;
    std::vector<QLocalServer*> servers_;
    std::optional<long> holder_;
};

} // namespace parlane
