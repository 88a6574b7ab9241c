#include "platform/files/FileDescriptor.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/close_range.h>
#include <unistd.h>

#include <cstdlib>
#include <utility>

namespace parlane::platform {

FileDescriptor FileDescriptor::duplicate(int descriptor) noexcept
{
    return FileDescriptor(::fcntl(descriptor, F_DUPFD_CLOEXEC, 0));
}

void FileDescriptor::closeAllOnExec() noexcept
{
    if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) == 0)
        return;
    // A kernel before 5.11: one by one.
    DIR* listing = ::opendir("/proc/self/fd");
    if (!listing)
        return;
    while (const dirent* entry = ::readdir(listing)) {
        char* end = nullptr;
        const long number = std::strtol(entry->d_name, &end, 10);
        if (end == entry->d_name || *end != '\0' || number < 3)
            continue;
        const int flags = ::fcntl(int(number), F_GETFD);
        if (flags >= 0 && (flags & FD_CLOEXEC) == 0)
            ::fcntl(int(number), F_SETFD, flags | FD_CLOEXEC);
    }
    ::closedir(listing);
}

int FileDescriptor::release() noexcept
{
    return std::exchange(descriptor_, -1);
}

void FileDescriptor::reset(int descriptor) noexcept
{
    const int held = std::exchange(descriptor_, descriptor < 0 ? -1 : descriptor);
    if (held >= 0 && held != descriptor_)
        ::close(held);
}

} // namespace parlane::platform
