#pragma once

#include "platform/files/FileDescriptor.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>

namespace parlane {

class BackgroundSink;

// The partial file, open for appending, with the SHA-256 of exactly its bytes kept as they are written, so the
// finished file needs no second read for its checksum. The bytes are written and hashed on two threads of its own,
// which it joins when it goes.
class PartialFile {
public:
    // Every this many bytes written, the partial file's writeback is started, so the final sync waits for little.
    static constexpr std::int64_t writebackStepBytes = 16 << 20;

    // Opens the file as every file of ours is opened (ReadableFile::openForWriting): a link, another user's file or
    // one with a second name at `path` is refused, with a filesystem_error that says so, and left as it is; the
    // bytes there are dropped, unless kept, only once the file is known to be ours. A thread the system cannot
    // give fails with a system_error, and nothing is left running.
    PartialFile(const std::filesystem::path& path, bool keepBytes);
    ~PartialFile();
    PartialFile(const PartialFile&) = delete;
    PartialFile& operator=(const PartialFile&) = delete;

    void write(std::span<const char> bytes);

    // On disk before the file is checked and renamed into place, so a power cut can't leave a short model there.
    void sync();

    void empty();

    // The SHA-256 of the file's bytes, lower-case hexadecimal; nothing may be written afterwards.
    std::string digest();

private:
    static platform::FileDescriptor open(const std::filesystem::path& path, bool keepBytes);

    // A resumed download's digest starts with the bytes it keeps, read from the file as they are now.
    void hashKeptBytes();

    std::filesystem::path path_;
    platform::FileDescriptor file_;
    std::unique_ptr<BackgroundSink> sink_;
};

} // namespace parlane
