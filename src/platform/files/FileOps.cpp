/*
 * File operations built on POSIX and Linux calls: moving without replacing, atomic writes, private
 * folders and files, bounded reads and size totals. moveItem tries renameat2 with RENAME_NOREPLACE
 * and, across file systems, copies into a hidden staging name that is checked by size before it
 * takes the final name. writeFileAtomically writes and syncs a temporary file in the target's
 * folder, renames it over the target, then syncs the folder. readFile, keepPrivate and the size
 * and existence checks use lstat or a ReadableFile, so they look at links themselves rather than
 * their targets.
 */
#include "platform/files/FileOps.h"

#include "platform/base/Uuid.h"
#include "platform/files/FileDescriptor.h"
#include "platform/files/ReadableFile.h"
#include "platform/log/Logger.h"

#include <fmt/format.h>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

#ifndef RENAME_NOREPLACE
// Defined here, with the kernel's flag values, for headers that lack them; the flags are passed to
// the raw renameat2 system call.
#define RENAME_NOREPLACE (1 << 0)
#endif
#ifndef RENAME_EXCHANGE
#define RENAME_EXCHANGE (1 << 1)
#endif

namespace parlane::platform {

namespace fs = std::filesystem;

namespace {

std::error_code lastError()
{
    // Reads errno, so it must be called before any other call that could change it.
    return std::error_code(errno, std::generic_category());
}

// rename that refuses to replace; falls back to link+unlink (files) or a checked rename where the
// file system does not know RENAME_NOREPLACE.
std::error_code renameNoReplace(const fs::path& from, const fs::path& to)
{
    // The raw system call is used so the flag reaches the kernel directly.
    if (::syscall(SYS_renameat2, AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return {};
    int error = errno;
    // EINVAL (the file system rejects the flag) and ENOSYS (the call is missing) lead to the
    // fallback; any other error, such as EEXIST, is the answer.
    if (error != EINVAL && error != ENOSYS)
        return std::error_code(error, std::generic_category());
    struct stat st {};
    if (::lstat(from.c_str(), &st) != 0)
        return lastError();
    if (!S_ISDIR(st.st_mode)) {
        // link fails with EEXIST when `to` exists, so a file is never replaced; only then is the
        // old name removed.
        if (::link(from.c_str(), to.c_str()) != 0)
            return lastError();
        ::unlink(from.c_str());
        return {};
    }
    // Folders cannot be hard-linked, so the target is checked for first and then renamed.
    if (somethingAt(to))
        return std::make_error_code(std::errc::file_exists);
    if (::rename(from.c_str(), to.c_str()) != 0)
        return lastError();
    return {};
}

// Apparent size of a file or of all regular files below a folder, for verifying a copy.
std::int64_t apparentSize(const fs::path& path, std::error_code& ec)
{
    // lstat counts a symbolic link as 0 rather than its target, matching a copy made with
    // copy_symlinks.
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        ec = lastError();
        return 0;
    }
    if (!S_ISDIR(st.st_mode))
        return S_ISREG(st.st_mode) ? static_cast<std::int64_t>(st.st_size) : 0;
    std::int64_t total = 0;
    // Sums regular files at any depth; an iteration error stops the sum and is left in `ec`.
    for (fs::recursive_directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec)) {
        if (::lstat(it->path().c_str(), &st) == 0 && S_ISREG(st.st_mode))
            total += st.st_size;
    }
    return total;
}

std::error_code copyAcross(const fs::path& from, const fs::path& to)
{
    // Copies first to a hidden, randomly named sibling of `to`, so a partial copy never appears
    // under the final name.
    fs::path staging = to.parent_path() / ("." + to.filename().string() + ".moving-" + Uuid::random().toString());
    std::error_code ec;
    fs::copy(from, staging, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
    std::error_code sizeError;
    // Both size calls share sizeError, so a failure in either is caught by the check after.
    if (!ec && apparentSize(from, sizeError) != apparentSize(staging, sizeError))
        ec = std::make_error_code(std::errc::io_error);
    if (!ec && sizeError)
        ec = sizeError;
    if (!ec)
        ec = renameNoReplace(staging, to);
    if (ec) {
        std::error_code ignored;
        fs::remove_all(staging, ignored);
        return ec;
    }
    // The source is removed only once the copy holds the final name.
    fs::remove_all(from, ec);
    // The item is in place; a source that could not be removed is not a failed move.
    return {};
}

void throwIf(std::error_code ec, const char* what, const fs::path& a, const fs::path& b = {})
{
    if (ec)
        throw fs::filesystem_error(what, a, b, ec);
}

} // namespace

std::error_code moveItem(const fs::path& from, const fs::path& to) noexcept
{
    try {
        // Both checks use lstat, so a dangling link counts as something at `from` or `to`.
        if (!somethingAt(from))
            return std::make_error_code(std::errc::no_such_file_or_directory);
        if (somethingAt(to))
            return std::make_error_code(std::errc::file_exists);
        std::error_code ec = renameNoReplace(from, to);
        // A rename across file systems fails with EXDEV, so the item is copied over and the source
        // removed.
        if (ec == std::errc::cross_device_link)
            return copyAcross(from, to);
        return ec;
    } catch (const std::exception&) {
        // Exceptions from the path and copy calls are turned into an error code, keeping the
        // function noexcept.
        return std::make_error_code(std::errc::io_error);
    }
}

void replaceFile(const fs::path& from, const fs::path& to)
{
    // RENAME_EXCHANGE swaps the two names in one step and needs both to exist; otherwise a plain
    // rename replaces `to`.
    if (::syscall(SYS_renameat2, AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_EXCHANGE) != 0) {
        fs::rename(from, to);
        return;
    }
    // The old file now has the new one's name; one left behind by a failed delete is only a stray file.
    ::unlink(from.c_str());
}

void writeFileAtomically(const fs::path& file, std::string_view bytes)
{
    fs::path folder = file.parent_path().empty() ? fs::path(".") : file.parent_path();
    // The temporary file sits in the target's folder so the final rename stays on one file system.
    std::string pattern = (folder / ("." + file.filename().string() + ".XXXXXX")).string();
    // mkostemp replaces the six X's in `pattern` in place, so `pattern` then names the new file.
    FileDescriptor made(::mkostemp(pattern.data(), O_CLOEXEC));
    if (!made)
        throwIf(lastError(), "create temporary file", file);
    const fs::path temp = pattern;
    const auto fail = [&](const char* what, const fs::path& a, const fs::path& b = {}) {
        // errno is read before reset and unlink, which could change it.
        const auto ec = lastError();
        made.reset();
        ::unlink(temp.c_str());
        throwIf(ec, what, a, b);
    };
    // Whatever was at the name before (another user's file, a second name of one) lends the new file nothing.
    if (::fchmod(made.get(), kPrivateFileMode) != 0)
        fail("write", file);
    std::size_t written = 0;
    // write may take only part of the buffer, or be interrupted before writing anything; both
    // cases go round again.
    while (written < bytes.size()) {
        ssize_t n = ::write(made.get(), bytes.data() + written, bytes.size() - written);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            fail("write", file);
        }
        written += static_cast<std::size_t>(n);
    }
    // The contents reach the disk before the name points at them, so after a crash the target
    // holds either the old or the new bytes.
    if (::fsync(made.get()) != 0)
        fail("write", file);
    // Closed here rather than by its owner, which would not hear it: a write can fail as late as its close.
    if (::close(made.release()) != 0)
        fail("close", file);
    // rename replaces the target in one step; a symbolic link at the name is itself replaced, not
    // followed.
    if (::rename(temp.c_str(), file.c_str()) != 0)
        fail("rename", temp, file);
    // Syncs the folder so the rename itself is on disk.
    syncFolder(folder);
}

void syncFolder(const fs::path& folder)
{
    // Open and sync failures are ignored.
    if (const FileDescriptor synced(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)); synced)
        ::fsync(synced.get());
}

std::error_code createPrivateDirectories(const fs::path& folder)
{
    // A trailing slash leaves an empty file name, so "a/b/" is cut to "a/b".
    fs::path path = folder.lexically_normal();
    if (!path.has_filename())
        path = path.parent_path();
    if (path.empty())
        return {};
    struct stat st {};
    // stat follows links, so a link to a folder counts as an existing folder.
    if (::stat(path.c_str(), &st) == 0)
        return S_ISDIR(st.st_mode) ? std::error_code() : std::make_error_code(std::errc::not_a_directory);
    if (errno != ENOENT)
        return lastError();
    // Parents are made first, from the top down, and the recursion stops at an empty parent or at
    // the root, which is its own parent.
    if (const fs::path parent = path.parent_path(); !parent.empty() && parent != path)
        if (const auto error = createPrivateDirectories(parent))
            return error;
    if (::mkdir(path.c_str(), 0700) != 0) {
        // EEXIST is accepted only when the name now holds a folder.
        if (errno == EEXIST && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            return {}; // made by someone else meanwhile
        return lastError();
    }
    // The umask may have taken bits away; the folder just made is set through its own descriptor, not a name
    // that could have been swapped for a link meanwhile.
    if (const FileDescriptor made(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)); made)
        ::fchmod(made.get(), 0700);
    return {};
}

// Clears the group and other bits of a regular file through its descriptor, for example mode 0644
// becomes 0600; true only when the mode was changed.
bool keepPrivate(int descriptor, const fs::path& file)
{
    struct stat st {};
    if (::fstat(descriptor, &st) != 0 || !S_ISREG(st.st_mode) || (st.st_mode & 077) == 0)
        return false;
    const mode_t tightened = st.st_mode & 0700;
    if (::fchmod(descriptor, tightened) != 0)
        return false;
    static const Logger log("files");
    log.notice(fmt::format("{} could be read by other users (mode {:04o}); it is now {:04o}", file.string(),
                           st.st_mode & 07777, tightened));
    return true;
}

bool keepPrivate(const fs::path& file)
{
    std::error_code ignored;
    // Opened with links refused, so the mode change reaches only the file at this name.
    const auto opened = ReadableFile::open(file, ignored, ReadableFile::Links::refuse);
    return opened && keepPrivate(opened->descriptor(), file);
}

std::optional<std::string> readFile(const fs::path& file)
{
    std::error_code ignored;
    return readFile(file, ignored);
}

std::optional<std::string> readFile(const fs::path& file, std::error_code& error, std::int64_t maxBytes,
                                    ReadableFile::Links links)
{
    const auto opened = ReadableFile::open(file, error, links);
    if (!opened)
        return std::nullopt;
    // Checked before any read, from the size of the open file.
    if (opened->size() > maxBytes) {
        error = std::make_error_code(std::errc::file_too_large);
        return std::nullopt;
    }
    std::string bytes;
    // Reads in 64 KiB pieces until read returns 0, retrying when a read is interrupted.
    char piece[65536];
    for (;;) {
        ssize_t count = ::read(opened->descriptor(), piece, sizeof piece);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0) {
            error = lastError();
            return std::nullopt;
        }
        if (count == 0)
            break;
        bytes.append(piece, static_cast<std::size_t>(count));
        // A file that grows while it is read is held to the bound too.
        if (static_cast<std::int64_t>(bytes.size()) > maxBytes) {
            error = std::make_error_code(std::errc::file_too_large);
            return std::nullopt;
        }
    }
    return bytes;
}

std::int64_t folderSize(const fs::path& folder, const std::optional<fs::path>& excluding,
                        std::string_view skippingPrefix)
{
    std::error_code ec;
    // Folders that cannot be opened are skipped rather than ending the walk.
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
    if (ec)
        return 0;
    std::optional<fs::path> skip;
    if (excluding) {
        // Normalized the same way as createPrivateDirectories, so "x/" matches the entry "x".
        skip = excluding->lexically_normal();
        if (!skip->has_filename())
            skip = skip->parent_path();
    }
    std::int64_t total = 0;
    for (fs::recursive_directory_iterator end; it != end; it.increment(ec)) {
        // An error while stepping ends the walk, and the total so far is returned.
        if (ec)
            break;
        if (skip && it->path().lexically_normal() == *skip) {
            // The excluded folder's contents are not entered, and the folder itself is not
            // counted.
            it.disable_recursion_pending();
            continue;
        }
        struct stat st {};
        if (::lstat(it->path().c_str(), &st) != 0)
            continue;
        if (S_ISREG(st.st_mode) &&
            (skippingPrefix.empty() || !it->path().filename().string().starts_with(skippingPrefix)))
            total += st.st_blocks > 0 ? static_cast<std::int64_t>(st.st_blocks) * 512 : st.st_size;
    }
    return total;
}

std::optional<std::int64_t> itemSize(const fs::path& path)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return std::nullopt;
    // A folder is measured by allocated space, anything else by the length lstat reports, which
    // for a link is the link itself.
    if (S_ISDIR(st.st_mode))
        return folderSize(path);
    return static_cast<std::int64_t>(st.st_size);
}

bool somethingAt(const fs::path& path)
{
    struct stat st {};
    // lstat, so a dangling symbolic link still counts as something.
    return ::lstat(path.c_str(), &st) == 0;
}

bool isOurFile(const fs::path& path)
{
    struct stat st {};
    // Only a regular file owned by the effective user with exactly one name passes; a link, or a
    // second name of a file, does not.
    return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && st.st_nlink == 1;
}

bool isPlainFileName(std::string_view name)
{
    if (name.empty() || name == "." || name == "..")
        return false;
    // A single path component: not empty, not "." or "..", with no slash or NUL.
    return name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

} // namespace parlane::platform
