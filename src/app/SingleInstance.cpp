#include "app/SingleInstance.h"

#include "platform/files/FileOps.h"
#include "platform/log/Logger.h"

#include <QCryptographicHash>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>

#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <system_error>

namespace parlane {

namespace fs = std::filesystem;

namespace {

constexpr QByteArrayView kOpenRequest = "open\n";

const platform::Logger& instanceLog()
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

fs::path standardized(const fs::path& libraryFolder)
{
    std::error_code error;
    auto path = fs::weakly_canonical(libraryFolder, error);
    if (error)
        path = fs::absolute(libraryFolder, error);
    return path.lexically_normal();
}

// What a lock file says, in the form Qt's lock files take: the process, the program and the machine, a line each.
std::string lockContents()
{
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    std::error_code error;
    const std::string program = fs::read_symlink("/proc/self/exe", error).filename().string();
    return std::to_string(::getpid()) + "\n" + (program.empty() ? "parlane" : program) + "\n" + host + "\n";
}

// The process a lock file names on its first line; none for an empty or garbled file.
std::optional<long> namedProcess(int descriptor)
{
    char bytes[32] = {};
    const ssize_t count = ::pread(descriptor, bytes, sizeof bytes - 1, 0);
    if (count <= 0)
        return std::nullopt;
    long pid = 0;
    const auto [end, error] = std::from_chars(bytes, bytes + count, pid);
    if (error != std::errc() || end == bytes || *end != '\n' || pid <= 0)
        return std::nullopt;
    return pid;
}

// The peer of a connected socket is a process of this user's: a name in a folder others may write to could be
// another user's socket.
bool peerIsThisUser(const QLocalSocket& socket)
{
    ucred peer{};
    socklen_t size = sizeof peer;
    return ::getsockopt(int(socket.socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 &&
        peer.uid == ::geteuid();
}

} // namespace

SingleInstance::SingleInstance(fs::path libraryFolder, QObject* parent, int attemptsWhileHeld)
    : QObject(parent), folder_(std::move(libraryFolder)), attemptsWhileHeld_(std::max(attemptsWhileHeld, 1))
{
}

SingleInstance::~SingleInstance()
{
    for (QLocalServer* server : servers_)
        server->close();
    releaseLock();
}

QString SingleInstance::serverName(const fs::path& libraryFolder)
{
    const fs::path path = standardized(libraryFolder);
    if (const auto runtime = privateRuntimeFolder()) {
        const QByteArray digest =
            QCryptographicHash::hash(QByteArray::fromStdString(path.string()), QCryptographicHash::Sha256)
                .toHex()
                .left(24);
        return QString::fromStdString((*runtime / ("parlane-" + digest.toStdString())).string());
    }
    return QString::fromStdString((path / kSocketFileName).string());
}

std::vector<QString> SingleInstance::serverNames(const fs::path& libraryFolder)
{
    std::vector<QString> names{serverName(libraryFolder)};
    const QString inLibrary = QString::fromStdString((standardized(libraryFolder) / kSocketFileName).string());
    if (names.front() != inLibrary)
        names.push_back(inLibrary);
    return names;
}

bool SingleInstance::lockHeldElsewhere(const fs::path& libraryFolder)
{
    std::error_code error;
    const auto file = platform::ReadableFile::open(libraryFolder / kLockFileName, error);
    if (!file)
        return false; // no lock file, or none that anyone can hold
    if (::flock(file->descriptor(), LOCK_SH | LOCK_NB) == 0) {
        ::flock(file->descriptor(), LOCK_UN);
        return false;
    }
    // Held: by this process's own lock (a second description of the file conflicts with it too), which names
    // this process, or by another.
    return namedProcess(file->descriptor()) != long(::getpid());
}

SingleInstance::Role SingleInstance::start()
{
    if (const auto error = platform::createPrivateDirectories(folder_))
        instanceLog().error("cannot make the Library folder " + folder_.string() + ": " + error.message());
    for (int attempt = 1;; ++attempt) {
        std::string why;
        const Lock lock = takeLock(why);
        // Even with the lock taken: a process that could not make its lock file may run unguarded and listen.
        if (askRunning()) {
            releaseLock();
            return Role::secondary;
        }
        if (lock == Lock::taken) {
            listen();
            return Role::primary;
        }
        if (lock == Lock::unusable) {
            instanceLog().error("cannot take the lock in " + folder_.string() + " (" + why +
                                ") and no running instance answered; running unguarded");
            listen();
            return Role::unguarded;
        }
        if (attempt >= attemptsWhileHeld_)
            break;
        // The holder may still be starting (its sockets come up after its lock) or just going (then the lock is
        // free at the next try).
        QThread::msleep(100);
    }
    std::error_code error;
    if (const auto file = platform::ReadableFile::open(folder_ / kLockFileName, error))
        holder_ = namedProcess(file->descriptor());
    instanceLog().info(
        "the lock in " + folder_.string() + " is held by " +
        (holder_ ? "process " + std::to_string(*holder_) : std::string("a process that names itself nowhere")) +
        ", which answers on no socket of the Library; leaving");
    return Role::refused;
}

SingleInstance::Lock SingleInstance::takeLock(std::string& why)
{
    const fs::path path = folder_ / kLockFileName;
    // Bounded: a holder that lets go removes the file, so a start that opened it just before opens it again.
    for (int attempt = 0; attempt < 8; ++attempt) {
        std::error_code error;
        auto file = platform::ReadableFile::openForWriting(path, {}, error);
        if (!file) {
            why = error.message();
            return Lock::unusable;
        }
        if (::flock(file->descriptor(), LOCK_EX | LOCK_NB) != 0) {
            if (errno == EWOULDBLOCK)
                return Lock::held;
            why = std::strerror(errno);
            return Lock::unusable;
        }
        struct stat held {};
        struct stat atPath {};
        if (::fstat(file->descriptor(), &held) != 0 || ::lstat(path.c_str(), &atPath) != 0 ||
            held.st_dev != atPath.st_dev || held.st_ino != atPath.st_ino)
            continue;
        // Ours now, whatever a process that is gone (or a crash while writing) left in it.
        if (file->size() > 0) {
            const auto previous = namedProcess(file->descriptor());
            instanceLog().notice("took over the lock in " + folder_.string() +
                                 (previous ? " of process " + std::to_string(*previous) : std::string()) +
                                 ", which no running process held");
        }
        platform::keepPrivate(file->descriptor(), path);
        const std::string contents = lockContents();
        if (::ftruncate(file->descriptor(), 0) != 0 ||
            ::pwrite(file->descriptor(), contents.data(), contents.size(), 0) != ssize_t(contents.size()))
            // Still held: the next start finds it so and asks the sockets.
            instanceLog().warning("cannot write the lock file " + path.string() + ": " + std::strerror(errno));
        lock_ = std::move(file);
        return Lock::taken;
    }
    why = "the lock file keeps being replaced";
    return Lock::unusable;
}

void SingleInstance::releaseLock()
{
    if (!lock_)
        return;
    // Removed while still held, so that nobody takes a lock on a file that is on its way out (takeLock checks).
    ::unlink((folder_ / kLockFileName).c_str());
    lock_.reset();
}

void SingleInstance::listen()
{
    for (const QString& name : serverNames(folder_)) {
        auto* server = new QLocalServer(this);
        server->setSocketOptions(QLocalServer::UserAccessOption);
        // Nobody answered on it, so a socket of that name is a dead process's.
        QLocalServer::removeServer(name);
        connect(server, &QLocalServer::newConnection, this, [this, server] {
            while (QLocalSocket* socket = server->nextPendingConnection()) {
                // Bytes beyond the bound stay with the sender: a peer cannot make this process hold more.
                socket->setReadBufferSize(kMaxRequestBytes);
                connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
                connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                    while (socket->canReadLine()) {
                        if (socket->readLine() == kOpenRequest)
                            emit openRequested();
                    }
                    if (socket->bytesAvailable() >= kMaxRequestBytes) {
                        instanceLog().warning("dropped a connection that sent no line end in " +
                                              std::to_string(kMaxRequestBytes) + " bytes");
                        socket->abort();
                        socket->deleteLater();
                    }
                });
            }
        });
        if (server->listen(name))
            servers_.push_back(server);
        else {
            instanceLog().error("cannot listen for other starts on " + name.toStdString() + ": " +
                                server->errorString().toStdString());
            delete server;
        }
    }
}

bool SingleInstance::askRunning()
{
    for (const QString& name : serverNames(folder_)) {
        QLocalSocket socket;
        socket.connectToServer(name);
        if (!socket.waitForConnected(500))
            continue;
        if (!peerIsThisUser(socket)) {
            instanceLog().warning("the socket " + name.toStdString() + " is another user's; not asked");
            continue;
        }
        socket.write(kOpenRequest.data(), kOpenRequest.size());
        const bool sent = socket.waitForBytesWritten(2000);
        socket.disconnectFromServer();
        if (sent)
            return true;
    }
    return false;
}

} // namespace parlane
