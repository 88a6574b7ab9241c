/*
 * Holds the FileDescriptor members that call the kernel: duplicating with close-on-exec, marking
 * every inherited descriptor close-on-exec before exec, and handing over or replacing the held
 * descriptor.
 */
#include "platform/files/FileDescriptor.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/close_range.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <utility>

namespace parlane::platform {

FileDescriptor FileDescriptor::duplicate(int descriptor) noexcept
{
    // F_DUPFD_CLOEXEC takes the lowest free number from 0 up and sets close-on-exec in the same
    // call; a failure gives -1, held as none.
    return FileDescriptor(::fcntl(descriptor, F_DUPFD_CLOEXEC, 0));
}

void FileDescriptor::closeAllOnExec() noexcept
{
    // One call marks every descriptor from 3 to the highest possible number.
    if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) == 0)
        return;
    // A kernel before 5.11: one by one, as /proc lists them, read with raw calls (no allocation after a fork).
    const int listing = ::open("/proc/self/fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing < 0)
        return;
    alignas(dirent64) char entries[4096];
    for (long size; (size = ::syscall(SYS_getdents64, listing, entries, sizeof entries)) > 0;) {
        for (long at = 0; at < size;) {
            const auto* entry = reinterpret_cast<const dirent64*>(entries + at);
            at += entry->d_reclen;
            int number = 0;
            const char* digit = entry->d_name;
            for (; *digit >= '0' && *digit <= '9'; ++digit)
                number = number * 10 + (*digit - '0');
            // Skips ".", "..", any name that is not all digits, the standard streams 0 to 2, and
            // the listing's own descriptor, which is closed after the loop.
            if (digit == entry->d_name || *digit != '\0' || number < 3 || number == listing)
                continue;
            const int flags = ::fcntl(number, F_GETFD);
            // Descriptors that are already close-on-exec, or that closed in the meantime, are left
            // untouched.
            if (flags >= 0 && (flags & FD_CLOEXEC) == 0)
                ::fcntl(number, F_SETFD, flags | FD_CLOEXEC);
        }
    }
    ::close(listing);
}

int FileDescriptor::release() noexcept
{
    return std::exchange(descriptor_, -1);
}

void FileDescriptor::reset(int descriptor) noexcept
{
    const int held = std::exchange(descriptor_, descriptor < 0 ? -1 : descriptor);
    // Resetting to the descriptor already held does not close it, so reset(get()) keeps the file
    // open.
    if (held >= 0 && held != descriptor_)
        ::close(held);
}

} // namespace parlane::platform
