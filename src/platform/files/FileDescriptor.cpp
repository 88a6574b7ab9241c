#include "platform/files/FileDescriptor.h"

#include <unistd.h>

#include <utility>

namespace parlane::platform {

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
