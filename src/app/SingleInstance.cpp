#include "app/SingleInstance.h"

#include "platform/files/ReadableFile.h"
#include "platform/log/Logger.h"

#include <QCryptographicHash>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QThread>

#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <system_error>

namespace parlane {

namespace fs = std::filesystem;

namespace {

constexpr QByteArrayView kOpenRequest = "open\n";
// How often a start that finds the lock held asks, 0.1 s apart: the holder's socket comes up just after its lock.
constexpr int kAskAttemptsWhileHeld = 20;

const platform::Logger& log()
{
    static const platform::Logger logger("app");
    return logger;
}

// $XDG_RUNTIME_DIR when it is what it must be: an absolute folder owned by this user that nobody else may enter.
std::optional<fs::path> privateRuntimeFolder()
{
    const char* folder = std::getenv("XDG_RUNTIME_DIR");
    if (!folder || folder[0] != '/')
        return std::nullopt;
    struct stat info {};
    if (::stat(folder, &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid() || (info.st_mode & 077))
        return std::nullopt;
    return fs::path(folder);
}

} // namespace

SingleInstance::SingleInstance(fs::path libraryFolder, QObject* parent)
    : QObject(parent), folder_(std::move(libraryFolder))
{
}

SingleInstance::~SingleInstance()
{
    if (server_)
        server_->close();
}

QString SingleInstance::serverName(const fs::path& libraryFolder)
{
    std::error_code error;
    auto path = fs::weakly_canonical(libraryFolder, error);
    if (error)
        path = fs::absolute(libraryFolder, error);
    path = path.lexically_normal();
    if (const auto runtime = privateRuntimeFolder()) {
        const QByteArray digest =
            QCryptographicHash::hash(QByteArray::fromStdString(path.string()), QCryptographicHash::Sha256)
                .toHex()
                .left(24);
        return QString::fromStdString((*runtime / ("parlane-" + digest.toStdString())).string());
    }
    return QString::fromStdString((path / kSocketFileName).string());
}

SingleInstance::Role SingleInstance::start()
{
    std::error_code error;
    fs::create_directories(folder_, error);
    lock_ = std::make_unique<QLockFile>(QString::fromStdString((folder_ / kLockFileName).string()));
    // Never stale by age: only the lock of a process that is gone is taken over.
    lock_->setStaleLockTime(0);
    if (lock_->tryLock(0) || takeOverAbandonedLock()) {
        // A process that could not write its lock still answers on the socket: it runs, so this one leaves.
        if (askRunning(1)) {
            lock_.reset();
            return Role::secondary;
        }
        if (!listen())
            log().error("cannot listen for other starts: " + server_->errorString().toStdString());
        return Role::primary;
    }
    // A held lock's process may still be starting. A lock that could not be written has no holder to wait for:
    // only a process that runs unguarded, and it listens before it does anything else.
    const bool held = lock_->error() == QLockFile::LockFailedError;
    if (askRunning(held ? kAskAttemptsWhileHeld : 1))
        return Role::secondary;
    log().error("cannot take or ask the running instance's lock in " + folder_.string() + "; running unguarded");
    lock_.reset();
    if (!listen())
        log().error("cannot listen for other starts: " + server_->errorString().toStdString());
    return Role::unguarded;
}

bool SingleInstance::takeOverAbandonedLock()
{
    // A lock file that a crash left empty or half written names no process, so it never counts as stale. Qt holds
    // an flock on the lock file of a live QLockFile from before it writes it until it lets go, so a file nobody
    // holds is one nobody is writing.
    qint64 pid = 0;
    QString host, application;
    if (lock_->error() != QLockFile::LockFailedError || lock_->getLockInfo(&pid, &host, &application))
        return false;
    const fs::path path = folder_ / kLockFileName;
    std::error_code error;
    const auto file = platform::ReadableFile::open(path, error);
    if (!file || ::flock(file->descriptor(), LOCK_EX | LOCK_NB) != 0)
        return false;
    // Still the file at the lock's place, and still unreadable now that nobody can be writing it. The flock is
    // kept until the new lock is taken, so that two starts taking over one file do it one after the other.
    struct stat held {};
    struct stat atPath {};
    if (::fstat(file->descriptor(), &held) != 0 || ::stat(path.c_str(), &atPath) != 0 || held.st_dev != atPath.st_dev ||
        held.st_ino != atPath.st_ino || lock_->getLockInfo(&pid, &host, &application))
        return false;
    if (::unlink(path.c_str()) != 0)
        return false;
    log().notice("took over the unreadable lock file in " + folder_.string());
    return lock_->tryLock(0);
}

bool SingleInstance::listen()
{
    const QString name = serverName(folder_);
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    // Nobody answered on it, so a socket of that name is a dead process's.
    QLocalServer::removeServer(name);
    connect(server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = server_->nextPendingConnection()) {
            // Bytes beyond the bound stay with the sender: a peer cannot make this process hold more.
            socket->setReadBufferSize(kMaxRequestBytes);
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                while (socket->canReadLine()) {
                    if (socket->readLine() == kOpenRequest)
                        emit openRequested();
                }
                if (socket->bytesAvailable() >= kMaxRequestBytes) {
                    log().warning("dropped a connection that sent no line end in " + std::to_string(kMaxRequestBytes) +
                                  " bytes");
                    socket->abort();
                    socket->deleteLater();
                }
            });
        }
    });
    return server_->listen(name);
}

bool SingleInstance::askRunning(int attempts)
{
    for (int attempt = 0; attempt < attempts; ++attempt) {
        if (attempt > 0)
            QThread::msleep(100);
        QLocalSocket socket;
        socket.connectToServer(serverName(folder_));
        if (socket.waitForConnected(500)) {
            socket.write(kOpenRequest.data(), kOpenRequest.size());
            const bool sent = socket.waitForBytesWritten(2000);
            socket.disconnectFromServer();
            if (sent)
                return true;
        }
    }
    return false;
}

} // namespace parlane
