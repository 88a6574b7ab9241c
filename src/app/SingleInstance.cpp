#include "app/SingleInstance.h"

#include "platform/log/Logger.h"

#include <QCryptographicHash>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QThread>

#include <unistd.h>

#include <system_error>

namespace parlane {

namespace {

constexpr QByteArrayView kOpenRequest = "open\n";

const platform::Logger& log()
{
    static const platform::Logger logger("app");
    return logger;
}

} // namespace

SingleInstance::SingleInstance(std::filesystem::path libraryFolder, QObject* parent)
    : QObject(parent), folder_(std::move(libraryFolder))
{
}

SingleInstance::~SingleInstance()
{
    if (server_)
        server_->close();
}

QString SingleInstance::serverName(const std::filesystem::path& libraryFolder)
{
    std::error_code error;
    auto path = std::filesystem::weakly_canonical(libraryFolder, error);
    if (error)
        path = std::filesystem::absolute(libraryFolder, error);
    const QByteArray digest = QCryptographicHash::hash(QByteArray::fromStdString(path.lexically_normal().string()),
                                                       QCryptographicHash::Sha256)
                                  .toHex()
                                  .left(24);
    // Relative names live in the temporary folder, shared by every user: the user id keeps them apart.
    return QStringLiteral("parlane-%1-%2").arg(::getuid()).arg(QString::fromLatin1(digest));
}

SingleInstance::Role SingleInstance::start()
{
    std::error_code error;
    std::filesystem::create_directories(folder_, error);
    lock_ = std::make_unique<QLockFile>(QString::fromStdString((folder_ / kLockFileName).string()));
    // Never stale by age: only the lock of a process that is gone is taken over.
    lock_->setStaleLockTime(0);
    if (lock_->tryLock(0)) {
        if (!listen())
            log().error("cannot listen for other starts: " + server_->errorString().toStdString());
        return Role::primary;
    }
    if (lock_->error() == QLockFile::LockFailedError && askRunning())
        return Role::secondary;
    log().error("cannot take or ask the running instance's lock in " + folder_.string() + "; running unguarded");
    lock_.reset();
    return Role::unguarded;
}

bool SingleInstance::listen()
{
    const QString name = serverName(folder_);
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    // We hold the lock, so a socket of that name is a dead process's.
    QLocalServer::removeServer(name);
    connect(server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = server_->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                while (socket->canReadLine()) {
                    if (socket->readLine() == kOpenRequest)
                        emit openRequested();
                }
            });
        }
    });
    return server_->listen(name);
}

bool SingleInstance::askRunning()
{
    // The running process may still be starting: its socket comes up just after its lock.
    for (int attempt = 0; attempt < 20; ++attempt) {
        QLocalSocket socket;
        socket.connectToServer(serverName(folder_));
        if (socket.waitForConnected(500)) {
            socket.write(kOpenRequest.data(), kOpenRequest.size());
            const bool sent = socket.waitForBytesWritten(2000);
            socket.disconnectFromServer();
            if (sent)
                return true;
        }
        QThread::msleep(100);
    }
    return false;
}

} // namespace parlane
