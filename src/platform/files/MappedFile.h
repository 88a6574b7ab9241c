#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <span>
#include <stdexcept>

namespace parlane::platform {

class MappedFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A whole file mapped read-only into memory: its bytes cost address space, not memory.
// Copies share one mapping, which ends with the last copy.
class MappedFile {
public:
    // Throws MappedFileError when the file cannot be opened or mapped. An empty file maps to no bytes.
    static MappedFile open(const std::filesystem::path& path);

    std::span<const std::byte> bytes() const;
    size_t size() const { return bytes().size(); }

private:
    struct Mapping;
    explicit MappedFile(std::shared_ptr<const Mapping> mapping) : mapping_(std::move(mapping)) {}
    std::shared_ptr<const Mapping> mapping_;
};

} // namespace parlane::platform
