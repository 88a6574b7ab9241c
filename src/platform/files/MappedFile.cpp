/*
 * Opens a file through ReadableFile and maps its whole length read-only and private; copies share
 * one Mapping, whose destructor unmaps it once the last copy goes.
 */
#include "platform/files/MappedFile.h"

#include "platform/files/ReadableFile.h"

#include <sys/mman.h>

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
[[noreturn]] void fail(const std::filesystem::path& path, const char* what, const std::string& why)
{
    // Only the file name goes into the message, not the whole path.
    throw MappedFileError(std::string("Cannot ") + what + " \"" + path.filename().string() + "\": " + why);
}
} // namespace

MappedFile MappedFile::open(const std::filesystem::path& path)
{
    std::error_code error;
    const auto file = ReadableFile::open(path, error);
    if (!file)
        fail(path, "open", error.message());
    auto mapping = std::make_shared<Mapping>();
    // An empty file is never mapped, since mmap refuses a zero length: address stays null and
    // bytes() gives an empty span.
    if (file->size() > 0) {
        mapping->length = size_t(file->size());
        void* address = ::mmap(nullptr, mapping->length, PROT_READ, MAP_PRIVATE, file->descriptor(), 0);
        if (address == MAP_FAILED)
            fail(path, "map", std::strerror(errno));
        mapping->address = address;
    }
    return MappedFile(std::move(mapping)); // the mapping outlives the descriptor
}

std::span<const std::byte> MappedFile::bytes() const
{
    return {static_cast<const std::byte*>(mapping_->address), mapping_->length};
}

} // namespace parlane::platform
