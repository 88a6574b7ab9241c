#pragma once
// One running Parlane per Library folder: two would mean two connections writing one store file and two sets
// of key grabs. The first process holds a lock file in the Library folder and listens on a local socket named
// from the folder's path; a later one finds the lock held, asks the running process to open its studio window
// and leaves. The lock of a process that died is taken over, and so is one that a crash left unreadable when
// nobody holds it. A process that cannot write the lock (a full disk) asks the socket too, and listens on it
// when nobody answers, so that the next start finds it. Main thread.

#include <QObject>

#include <filesystem>
#include <memory>

class QLocalServer;
class QLockFile;

namespace parlane {

class SingleInstance : public QObject {
    Q_OBJECT
public:
    enum class Role {
        primary,   // this process runs; requests arrive as openRequested
        secondary, // another process runs and was asked to open its window
        unguarded, // the lock could not be taken and nobody answered: this process runs without the lock
    };

    explicit SingleInstance(std::filesystem::path libraryFolder, QObject* parent = nullptr);
    ~SingleInstance() override;

    Role start();

    static constexpr const char* kLockFileName = "parlane.lock";
    // The socket's name in the Library folder when there is no private runtime folder.
    static constexpr const char* kSocketFileName = "parlane.socket";
    // A request is one short line; a peer that sends this much without a line end is cut off.
    static constexpr qint64 kMaxRequestBytes = 4096;

    // The socket's path for a Library folder, the same for every spelling of the folder: in $XDG_RUNTIME_DIR
    // when that is a folder of this user's that nobody else may enter (0700), where no other user can take the
    // name first; else in the Library folder itself.
    static QString serverName(const std::filesystem::path& libraryFolder);

signals:
    // Another start asked for the studio window.
    void openRequested();

private:
    bool takeOverAbandonedLock();
    bool listen();
    bool askRunning(int attempts);

    std::filesystem::path folder_;
    std::unique_ptr<QLockFile> lock_;
    QLocalServer* server_ = nullptr;
};

} // namespace parlane
