#pragma once
// File modes in tests: the process's mask for the life of an object (the loose 022 of many desktops, under which
// what we make must still be the user's alone), and the permission bits of what is at a path.

#include <sys/stat.h>

#include <filesystem>

namespace parlane::testing {

class ScopedUmask {
public:
    explicit ScopedUmask(mode_t mask) : before_(::umask(mask)) {}
    ~ScopedUmask() { ::umask(before_); }
    ScopedUmask(const ScopedUmask&) = delete;
    ScopedUmask& operator=(const ScopedUmask&) = delete;

private:
    mode_t before_;
};

// The permission bits of what is at `path` itself (a link is not followed); -1 when nothing is there.
inline int modeOf(const std::filesystem::path& path)
{
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 ? int(info.st_mode & 07777) : -1;
}

} // namespace parlane::testing
