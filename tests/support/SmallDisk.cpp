/*
 * Mounts a 1 MiB tmpfs over a folder for the object's life and records why when the mount fails;
 * fill() and makeRoom() use one file named filler.
 */
#include "support/SmallDisk.h"

#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <fstream>

namespace parlane::testing {

SmallDisk::SmallDisk(const std::filesystem::path& folder) : folder_(folder)
{
    std::filesystem::create_directories(folder);
    if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=1m") != 0)
        reason_ = std::string("cannot mount a small file system here (") + std::strerror(errno) + ")";
}

SmallDisk::~SmallDisk()
{
    // reason_ doubles as the mounted flag: it stays empty only when the mount worked.
    if (reason_.empty())
        ::umount2(folder_.c_str(), MNT_DETACH);
}

void SmallDisk::fill()
{
    std::ofstream filler(folder_ / "filler", std::ios::binary);
    const std::string block(4096, 'f');
    // Each block is flushed so that a full disk fails the stream at once; the loop stops at the
    // first write or flush that fails.
    while (filler.write(block.data(), block.size()) && filler.flush()) {}
}

void SmallDisk::makeRoom()
{
    std::filesystem::remove(folder_ / "filler");
}

} // namespace parlane::testing
