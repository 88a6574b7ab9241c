#include "app/SingleInstance.h"

#include "platform/files/FileOps.h"
#include "platform/log/Logger.h"

#include <QCryptographicHash>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <set>
#include <system_error>
#include <utility>

namespace parlane {

namespace fs = std::filesystem;

namespace {

constexpr QByteArrayView kOpenRequest = "open\n";
// What the running instance says back once it has the request: a start that hears nothing has handed nothing over.
constexpr QByteArrayView kOpenAnswer = "opening\n";

// The lock files this process holds, by device and inode: the holder knows its own lock without reading it back.
std::mutex heldLocksMutex;
std::set<std::pair<dev_t, ino_t>> heldLocks;

std::optional<std::pair<dev_t, ino_t>> identity(int descriptor)
{
    struct stat info {};
    if (::fstat(descriptor, &info) != 0)
        return std::nullopt;
    return std::pair(info.st_dev, info.st_ino);
}

const platform::Logger& instanceLog()
{
    static const platform::Logger logger("app");
    return logger;
}

// The runtime folder when it is what it must be: an absolute folder owned by this user that nobody else may enter.
std::optional<fs::path> privateRuntimeFolder(const std::optional<fs::path>& folder)
{
    if (!folder || !folder->is_absolute())
        return std::nullopt;
    struct stat info {};
    if (::stat(folder->c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid() ||
        (info.st_mode & 077))
        return std::nullopt;
    return folder;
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

// A socket path that fits an address: one too long for it is reached through its folder, opened
// (/proc/self/fd/<n>/<name>), so that a deep Library still has the socket every start finds. The name holds while
// the folder stays open.
struct ReachableName {
    QString name;
    platform::FileDescriptor folder;
};

// Qt keeps room in the address for an abstract name's leading and trailing NUL and refuses a longer path, even
// for a socket in the file system.
constexpr qsizetype kLongestSocketPath = qsizetype(sizeof(sockaddr_un::sun_path)) - 2;

ReachableName reachable(const QString& name)
{
    const QByteArray path = QFile::encodeName(name);
    if (path.size() <= kLongestSocketPath)
        return {name, platform::FileDescriptor()};
    const fs::path full(path.toStdString());
    platform::FileDescriptor folder(::open(full.parent_path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() < 0)
        return {name, platform::FileDescriptor()};
    const std::string shortPath = "/proc/self/fd/" + std::to_string(folder.get()) + "/" + full.filename().string();
    return {QString::fromStdString(shortPath), std::move(folder)};
}

bool anotherUsersFileAt(const QString& name)
{
    struct stat there {};
    return ::lstat(QFile::encodeName(name).constData(), &there) == 0 && there.st_uid != ::geteuid();
}

// Connects without waiting: a listener whose queue is full (a stopped process) is one that does not answer.
platform::FileDescriptor connectTo(const QString& name)
{
    const ReachableName target = reachable(name);
    const QByteArray path = QFile::encodeName(target.name);
    sockaddr_un address{};
    if (path.size() > kLongestSocketPath)
        return platform::FileDescriptor();
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(), std::size_t(path.size()));
    platform::FileDescriptor connection(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (connection.get() < 0 ||
        ::connect(connection.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return platform::FileDescriptor();
    return connection;
}

// Sleeps for `pause`, running `whileWaiting` every tick of it.
void pauseFor(std::chrono::milliseconds pause, const std::function<void()>& whileWaiting)
{
    using Clock = std::chrono::steady_clock;
    const auto end = Clock::now() + pause;
    for (auto now = Clock::now(); now < end; now = Clock::now()) {
        if (whileWaiting)
            whileWaiting();
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - Clock::now());
        const auto slice = std::clamp(left, std::chrono::milliseconds(0), SingleInstance::kWaitingTick);
        QThread::msleep(static_cast<unsigned long>(slice.count()));
    }
}

// Sends the request and waits, up to `bound`, for the answer line, running `whileWaiting` every tick of the wait.
bool answered(int descriptor, std::chrono::milliseconds bound, const std::function<void()>& whileWaiting)
{
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + bound;
    const auto requestSize = std::size_t(kOpenRequest.size());
    std::size_t sent = 0;
    QByteArray received;
    while (true) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            return false;
        pollfd waiting{descriptor, short(sent < requestSize ? POLLOUT : POLLIN), 0};
        const int ready = ::poll(&waiting, 1, int(std::min<std::int64_t>(left, SingleInstance::kWaitingTick.count())));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
            return false;
        if (ready == 0) {
            if (whileWaiting)
                whileWaiting();
            continue;
        }
        if (sent < requestSize) {
            const ssize_t count = ::send(descriptor, kOpenRequest.data() + sent, requestSize - sent, MSG_NOSIGNAL);
            if (count < 0 && errno != EAGAIN && errno != EINTR)
                return false;
            sent += std::size_t(std::max<ssize_t>(count, 0));
            continue;
        }
        char bytes[64];
        const ssize_t count = ::recv(descriptor, bytes, sizeof bytes, 0);
        if (count == 0 || (count < 0 && errno != EAGAIN && errno != EINTR))
            return false;
        received.append(bytes, std::max<qsizetype>(count, 0));
        if (const auto end = received.indexOf('\n'); end >= 0)
            return QByteArrayView(received).first(end + 1) == kOpenAnswer;
        if (received.size() > kOpenAnswer.size())
            return false;
    }
}

// Whether the start at the other end has closed its connection: one that waited in vain for this process (stopped
// or busy at the time) has told its user that it ends, and a window opening now would come from nowhere.
bool senderGone(const QLocalSocket& socket)
{
    if (socket.state() != QLocalSocket::ConnectedState)
        return true;
    pollfd connection{int(socket.socketDescriptor()), 0, 0};
    return ::poll(&connection, 1, 0) > 0 && (connection.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

} // namespace

SingleInstance::SingleInstance(fs::path libraryFolder, std::optional<fs::path> runtimeFolder, QObject* parent,
                               int attemptsWhileHeld, std::chrono::milliseconds answerBound)
    : QObject(parent), folder_(std::move(libraryFolder)), runtimeFolder_(std::move(runtimeFolder)),
      attemptsWhileHeld_(std::max(attemptsWhileHeld, 1)), answerBound_(answerBound)
{
}

SingleInstance::~SingleInstance()
{
    // Each server removes its socket through the name it listened on, which may need its folder still open.
    for (QLocalServer* server : servers_)
        server->close();
    socketFolders_.clear();
    releaseLock();
}

QString SingleInstance::serverName(const fs::path& libraryFolder, const std::optional<fs::path>& runtimeFolder)
{
    const fs::path path = standardized(libraryFolder);
    if (const auto runtime = privateRuntimeFolder(runtimeFolder)) {
        const QByteArray digest =
            QCryptographicHash::hash(QByteArray::fromStdString(path.string()), QCryptographicHash::Sha256)
                .toHex()
                .left(24);
        return QString::fromStdString((*runtime / ("parlane-" + digest.toStdString())).string());
    }
    return QString::fromStdString((path / kSocketFileName).string());
}

std::vector<QString> SingleInstance::serverNames(const fs::path& libraryFolder,
                                                 const std::optional<fs::path>& runtimeFolder)
{
    std::vector<QString> names{serverName(libraryFolder, runtimeFolder)};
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
    // This process's own lock conflicts with a second description of the file too: it is known by the file.
    if (const auto id = identity(file->descriptor())) {
        const std::lock_guard guard(heldLocksMutex);
        if (heldLocks.contains(*id))
            return false;
    }
    if (::flock(file->descriptor(), LOCK_SH | LOCK_NB) == 0) {
        ::flock(file->descriptor(), LOCK_UN);
        return false;
    }
    return true;
}

SingleInstance::Role SingleInstance::start(const std::function<void()>& whileWaiting)
{
    if (const auto error = platform::createPrivateDirectories(folder_))
        instanceLog().error("cannot make the Library folder " + folder_.string() + ": " + error.message());
    for (int attempt = 1;; ++attempt) {
        std::string why;
        const Lock lock = takeLock(why);
        // Even with the lock taken: a process that could not make its lock file may run unguarded and listen.
        // Only a Parlane that answers has the request; a listener that does not is no reason to leave.
        const Reply reply = askRunning(whileWaiting);
        if (reply == Reply::answered) {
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
        // The holder listens and does not answer (stopped, or hung): asking again changes nothing.
        if (reply == Reply::silent || attempt >= attemptsWhileHeld_)
            break;
        // The holder may still be starting (its sockets come up after its lock) or just going (then the lock is
        // free at the next try).
        pauseFor(std::chrono::milliseconds(100), whileWaiting);
    }
    std::error_code error;
    if (const auto file = platform::ReadableFile::open(folder_ / kLockFileName, error))
        holder_ = namedProcess(file->descriptor());
    if (!holder_)
        holder_ = silentListener_;
    const std::string holder =
        holder_ ? "process " + std::to_string(*holder_) : std::string("a process that names itself nowhere");
    if (foreignSocket_)
        instanceLog().info("the lock in " + folder_.string() + " is held by " + holder +
                           ", which cannot be asked: the socket " + foreignSocket_->toStdString() +
                           " is another user's; leaving");
    else
        instanceLog().info("the lock in " + folder_.string() + " is held by " + holder +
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
        if (const auto id = identity(file->descriptor())) {
            const std::lock_guard guard(heldLocksMutex);
            heldLocks.insert(*id);
        }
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
    if (const auto id = identity(lock_->descriptor())) {
        const std::lock_guard guard(heldLocksMutex);
        heldLocks.erase(*id);
    }
    lock_.reset();
}

void SingleInstance::listen()
{
    for (const QString& name : serverNames(folder_, runtimeFolder_)) {
        if (anotherUsersFileAt(name)) {
            instanceLog().warning("the socket " + name.toStdString() + " is another user's; not listening there");
            continue;
        }
        ReachableName address = reachable(name);
        auto* server = new QLocalServer(this);
        server->setSocketOptions(QLocalServer::UserAccessOption);
        // No Parlane answered on it, so a socket of ours with that name is a dead or silent process's.
        QLocalServer::removeServer(address.name);
        connect(server, &QLocalServer::newConnection, this, [this, server] {
            while (QLocalSocket* socket = server->nextPendingConnection()) {
                // Bytes beyond the bound stay with the sender: a peer cannot make this process hold more.
                socket->setReadBufferSize(kMaxRequestBytes);
                connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
                connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                    while (socket->canReadLine()) {
                        if (socket->readLine() == kOpenRequest) {
                            if (senderGone(*socket)) {
                                instanceLog().notice("dropped a request to open the window: the start that sent it "
                                                     "gave up waiting and is gone");
                                continue;
                            }
                            socket->write(kOpenAnswer.data(), kOpenAnswer.size());
                            socket->flush();
                            emit openRequested();
                        }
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
        if (server->listen(address.name)) {
            servers_.push_back(server);
            if (address.folder)
                socketFolders_.push_back(std::move(address.folder));
        } else {
            instanceLog().error("cannot listen for other starts on " + name.toStdString() + ": " +
                                server->errorString().toStdString());
            delete server;
        }
    }
}

SingleInstance::Reply SingleInstance::askRunning(const std::function<void()>& whileWaiting)
{
    Reply reply = Reply::nobody;
    foreignSocket_.reset();
    // A process that let one request go unanswered is not asked again on its other socket.
    std::set<pid_t> silent;
    for (const QString& name : serverNames(folder_, runtimeFolder_)) {
        const platform::FileDescriptor connection = connectTo(name);
        ucred peer{};
        socklen_t size = sizeof peer;
        // A name in a folder others may write to could be another user's socket, listening or left behind.
        const bool anotherUsers = connection.get() < 0
            ? anotherUsersFileAt(name)
            : ::getsockopt(connection.get(), SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.uid != ::geteuid();
        if (anotherUsers) {
            instanceLog().warning("the socket " + name.toStdString() + " is another user's; not asked");
            foreignSocket_ = name;
            continue;
        }
        if (connection.get() < 0)
            continue;
        if (silent.contains(peer.pid))
            continue;
        if (answered(connection.get(), answerBound_, whileWaiting))
            return Reply::answered;
        instanceLog().warning("process " + std::to_string(peer.pid) + " listens on " + name.toStdString() +
                              " but did not answer");
        silent.insert(peer.pid);
        silentListener_ = peer.pid;
        reply = Reply::silent;
    }
    return reply;
}

} // namespace parlane
