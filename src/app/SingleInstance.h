#pragma once
// One running Parlane per Library folder: two would mean two connections writing one store file and two sets
// of key grabs. The first process holds a lock file in the Library folder and listens on a local socket named
// from the folder's path; a later one finds the lock held, asks the running process to open its studio window
// and leaves. The lock of a process that died is taken over. Main thread.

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
        unguarded, // the lock could not be taken or asked: this process runs without the guard
    };

    explicit SingleInstance(std::filesystem::path libraryFolder, QObject* parent = nullptr);
    ~SingleInstance() override;

    Role start();

    static constexpr const char* kLockFileName = "parlane.lock";
    // The socket's name for a Library folder: the same for every spelling of one folder.
    static QString serverName(const std::filesystem::path& libraryFolder);

signals:
    // Another start asked for the studio window.
    void openRequested();

private:
    bool listen();
    bool askRunning();

    std::filesystem::path folder_;
    std::unique_ptr<QLockFile> lock_;
    QLocalServer* server_ = nullptr;
};

} // namespace parlane
