#include "platform/files/MappedFile.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace parlane::platform {

struct MappedFile::Mapping {
    void* address = nullptr;
    size_t length = 0;
    ~Mapping()
    {
        if (address)
            ::munmap(address, length);
    }
};

namespace {
[[noreturn]] void fail(const std::filesystem::path& path, const char* what, int error)
{
    throw MappedFileError(std::string("Cannot ") + what + " \"" + path.filename().string() +
                          "\": " + std::strerror(error));
}
} // namespace

MappedFile MappedFile::open(const std::filesystem::path& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        fail(path, "open", errno);
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        const int error = errno;
        ::close(fd);
        fail(path, "inspect", error);
    }
    auto mapping = std::make_shared<Mapping>();
    if (info.st_size > 0) {
        mapping->length = size_t(info.st_size);
        void* address = ::mmap(nullptr, mapping->length, PROT_READ, MAP_PRIVATE, fd, 0);
        if (address == MAP_FAILED) {
            const int error = errno;
            ::close(fd);
            fail(path, "map", error);
        }
        mapping->address = address;
    }
    ::close(fd); // the mapping outlives the descriptor
    return MappedFile(std::move(mapping));
}

std::span<const std::byte> MappedFile::bytes() const
{
    return {static_cast<const std::byte*>(mapping_->address), mapping_->length};
}

} // namespace parlane::platform
