#include "platform/store/StoreFileGuard.h"

#include "platform/files/FileOps.h"
#include "platform/files/ReadableFile.h"
#include "platform/store/ModelContainer.h"
#include "platform/store/StoreError.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <utility>

namespace parlane::platform {

namespace {

thread_local StoreFileGuard::Watch* watching = nullptr;

int errnoOf(const std::error_code& error)
{
    return error.category() == std::generic_category() ? error.value() : EIO;
}

} // namespace

StoreFileGuard::Watch* StoreFileGuard::watchOf(const char* file)
{
    Watch* watch = watching;
    while (watch && !watch->concerns(file))
        watch = watch->outer_;
    return watch;
}

// The mode SQLite asks for is its default or the mode of whatever is at the store's name: a file it makes is private
// instead.
int StoreFileGuard::open(const char* path, int flags, int)
{
    // SQLite's own devices: it seeds its random numbers from /dev/urandom, and parks a descriptor that came out below
    // 3 (a standard stream was closed) on /dev/null.
    if (std::strcmp(path, "/dev/urandom") == 0 || std::strcmp(path, "/dev/null") == 0)
        return ::open(path, flags | O_CLOEXEC);
    const bool creates = (flags & O_CREAT) != 0;
    const bool writes = (flags & O_ACCMODE) != O_RDONLY || creates;
    if (!writes) {
        // The folder SQLite syncs after making a file in it: the links of folders are followed, as everywhere.
        const int folder = ::open(path, flags | O_DIRECTORY | O_CLOEXEC);
        if (folder >= 0 || errno != ENOTDIR)
            return folder;
    }
    std::error_code error;
    bool created = false;
    auto opened = writes ? ReadableFile::openForWriting(path, {.create = creates}, error, &created)
                         : ReadableFile::open(path, error, ReadableFile::Links::refuse);
    const bool refused = !opened && ReadableFile::isRefusedKind(error);
    // A temporary file's name must be new: a file already there, whoever's it is, is not taken.
    if (creates && (flags & O_EXCL) && !created) {
        const int number = opened || refused ? EEXIST : errnoOf(error);
        opened.reset();
        errno = number;
        return -1;
    }
    if (refused) {
        if (Watch* watch = watchOf(path); watch && !watch->refused_)
            watch->refused_ = Refusal{path, error};
        // Neither a retry nor a read-only open of SQLite's gets past it.
        errno = EPERM;
        return -1;
    }
    if (!opened) {
        const int number = errnoOf(error);
        // SQLite goes on with a file it may not write read-only.
        if (writes && (number == EACCES || number == EPERM || number == EROFS))
            if (Watch* watch = watchOf(path); watch && !watch->readOnly_)
                watch->readOnly_ = Refusal{path, error};
        errno = number;
        return -1;
    }
    if (writes)
        keepPrivate(opened->descriptor(), path);
    return std::move(*opened).release();
}

namespace {

// SQLite gives a new journal or index the mode of whatever is at the store's name when it makes one (0400 for a store
// the user may only read): what it makes is the user's to read and write, and no one else's.
int privateFchmod(int descriptor, mode_t)
{
    return ::fchmod(descriptor, kPrivateFileMode);
}

// Run as root, SQLite gives a new journal the owner of whatever is at the store's name; ours stay ours.
int keepOwner(int, uid_t, gid_t)
{
    return 0;
}

int installInto(sqlite3_vfs* vfs, sqlite3_syscall_ptr guardedOpen)
{
    if (!vfs || vfs->iVersion < 3 || !vfs->xSetSystemCall)
        return SQLITE_ERROR;
    const std::pair<const char*, sqlite3_syscall_ptr> calls[] = {
        {"open", guardedOpen},
        {"fchmod", reinterpret_cast<sqlite3_syscall_ptr>(&privateFchmod)},
        {"fchown", reinterpret_cast<sqlite3_syscall_ptr>(&keepOwner)},
    };
    for (const auto& [name, call] : calls)
        if (const int status = vfs->xSetSystemCall(vfs, name, call); status != SQLITE_OK)
            return status;
    return SQLITE_OK;
}

} // namespace

void StoreFileGuard::install()
{
    // Every unix file layer of SQLite's shares one table of calls: the default one's is everyone's.
    static const int status =
        installInto(sqlite3_vfs_find(nullptr), reinterpret_cast<sqlite3_syscall_ptr>(&StoreFileGuard::open));
    if (status != SQLITE_OK)
        throw StoreError("unable to open database file (SQLite's file layer cannot check the files it opens)", status);
}

StoreFileGuard::Watch::Watch(std::filesystem::path store)
    : store_(std::move(store)), outer_(std::exchange(watching, this))
{
}

StoreFileGuard::Watch::~Watch()
{
    watching = outer_;
}

bool StoreFileGuard::Watch::concerns(const char* file) const
{
    const std::string_view name(file);
    const std::string& store = store_.native();
    if (!name.starts_with(store))
        return false;
    const std::string_view rest = name.substr(store.size());
    return rest.empty() ||
        std::ranges::any_of(ModelContainer::sideFileSuffixes, [rest](const char* suffix) { return rest == suffix; });
}

} // namespace parlane::platform
