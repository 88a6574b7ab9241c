#pragma once
// One running Parlane per Library folder: two would mean two connections writing one store file and two sets
// of key grabs. The first process holds a lock on a file in the Library folder (an flock, which the system lets go
// of when the process ends, however it ends) and listens on local sockets named from the folder's path; a later one
// finds the lock held, asks the running process to open its studio window, waits for its answer and leaves. A lock
// that a live process holds is never run past: a start that reaches no socket of the holder, or one where nobody
// answers (a stopped or hung holder), leaves too. A process that cannot make or write the lock at all (a read-only
// Library, something that is no file in its place) asks the sockets, and listens on them when nobody answers, so
// that the next start finds it. Only a Parlane that answers has a request: a start that takes the lock hands over
// to one (running unguarded, or holding a lock file that was replaced), never to a listener that stays silent.
// A request whose start has gone (it gave up on a stopped or busy holder and said so) is dropped when it is read.
// Main thread.

#include <QObject>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include "platform/files/FileDescriptor.h"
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

    // `runtimeFolder`: the session's runtime folder ($XDG_RUNTIME_DIR), none when the session names none.
    // `attemptsWhileHeld`: how often, 0.1 s apart, a start that finds the lock held asks the holder, whose sockets
    // come up just after its lock. `answerBound`: how long a start waits for the answer on each process it asks.
    SingleInstance(std::filesystem::path libraryFolder, std::optional<std::filesystem::path> runtimeFolder,
                   QObject* parent = nullptr, int attemptsWhileHeld = kAskAttemptsWhileHeld,
                   std::chrono::milliseconds answerBound = kAnswerBound);
    ~SingleInstance() override;

    // `whileWaiting` runs at least every kWaitingTick while the start waits for another process (its answer, or
    // the pause before it is asked again), so that the caller can show that the start is under way.
    Role start(const std::function<void()>& whileWaiting = {});
    // The process that holds the lock (after `refused`): as its file names it, else the one that listened and did
    // not answer; none when neither is known.
    std::optional<long> holder() const { return holder_; }

    static constexpr const char* kLockFileName = "parlane.lock";
    // The socket's name in the Library folder.
    static constexpr const char* kSocketFileName = "parlane.socket";
    // A request is one short line; a peer that sends this much without a line end is cut off.
    static constexpr qint64 kMaxRequestBytes = 4096;
    static constexpr int kAskAttemptsWhileHeld = 20;
    // Long enough for a holder whose main loop is still starting or briefly busy.
    static constexpr std::chrono::milliseconds kAnswerBound{10'000};
    static constexpr std::chrono::milliseconds kWaitingTick{50};

    // The socket's path for a Library folder, the same for every spelling of the folder: in the runtime folder
    // when that is an absolute folder of this user's that nobody else may enter (0700), where no other user can take
    // the name first; else in the Library folder itself (reached through its opened folder when the path is too
    // long for a socket address). Another user's file at a name is left where it is and not listened on.
    static QString serverName(const std::filesystem::path& libraryFolder,
                              const std::optional<std::filesystem::path>& runtimeFolder);
    // Every path a running instance listens on: serverName, and the Library folder's socket, which a start whose
    // runtime folder differs or is unset (a cron job, su, ssh, a service) still finds.
    static std::vector<QString> serverNames(const std::filesystem::path& libraryFolder,
                                            const std::optional<std::filesystem::path>& runtimeFolder);

    // Whether a process other than this one holds the Library folder's lock: what it is recording is not ours to
    // clean up.
    static bool lockHeldElsewhere(const std::filesystem::path& libraryFolder);

signals:
    // Another start asked for the studio window.
    void openRequested();

private:
    enum class Lock { taken, held, unusable };
    // Whether a Parlane answered the request, a listener of this user's stayed silent, or nobody listens.
    enum class Reply { answered, silent, nobody };
    Lock takeLock(std::string& why);
    void releaseLock();
    void listen();
    Reply askRunning(const std::function<void()>& whileWaiting);

    std::filesystem::path folder_;
    std::optional<std::filesystem::path> runtimeFolder_;
    int attemptsWhileHeld_;
    std::chrono::milliseconds answerBound_;
    std::optional<platform::ReadableFile> lock_;
    std::vector<QLocalServer*> servers_;
    // The folders a server's too-long socket path is reached through, open while it listens.
    std::vector<platform::FileDescriptor> socketFolders_;
    std::optional<long> holder_;
    // The last process that listened and did not answer.
    std::optional<long> silentListener_;
    // A socket name where another user's file was found when the running process was asked.
    std::optional<QString> foreignSocket_;
};

} // namespace parlane
