#include "platform/store/StoreFileGuard.h"

#include "platform/files/FileOps.h"
#include "platform/files/ReadableFile.h"
#include "platform/store/StoreError.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace parlane::platform {

namespace {

thread_local std::optional<StoreFileGuard::Refusal>* watching = nullptr;

int errnoOf(const std::error_code& error)
{
    return error.category() == std::generic_category() ? error.value() : EIO;
}

// open(2) as SQLite's unix file layer calls it, for every file it opens. The mode SQLite asks for is its default or
// the mode of whatever is at the store's name: a file it makes is private instead.
int guardedOpen(const char* path, int flags, int)
{
    // SQLite parks a descriptor that came out below 3 (a standard stream was closed) on /dev/null.
    if (std::strcmp(path, "/dev/null") == 0)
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
        if (watching && !*watching)
            *watching = StoreFileGuard::Refusal{path, error};
        // Neither a retry nor a read-only open of SQLite's gets past it.
        errno = EPERM;
        return -1;
    }
    if (!opened) {
        errno = errnoOf(error);
        return -1;
    }
    if (writes)
        keepPrivate(opened->descriptor(), path);
    return std::move(*opened).release();
}

// SQLite gives a new journal the mode of whatever is at the store's name when it makes one.
int privateFchmod(int descriptor, mode_t mode)
{
    return ::fchmod(descriptor, mode & kPrivateFileMode);
}

// Run as root, SQLite gives a new journal the owner of whatever is at the store's name; ours stay ours.
int keepOwner(int, uid_t, gid_t)
{
    return 0;
}

int installInto(sqlite3_vfs* vfs)
{
    if (!vfs || vfs->iVersion < 3 || !vfs->xSetSystemCall)
        return SQLITE_ERROR;
    const std::pair<const char*, sqlite3_syscall_ptr> calls[] = {
        {"open", reinterpret_cast<sqlite3_syscall_ptr>(&guardedOpen)},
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
    static const int status = installInto(sqlite3_vfs_find(nullptr));
    if (status != SQLITE_OK)
        throw StoreError("unable to open database file (SQLite's file layer cannot check the files it opens)", status);
}

StoreFileGuard::Watch::Watch() : outer_(std::exchange(watching, &refused_)) {}

StoreFileGuard::Watch::~Watch()
{
    watching = outer_;
}

} // namespace parlane::platform
