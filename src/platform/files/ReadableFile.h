#pragma once
// A file opened for reading, or for reading and writing, that is sure to be a regular file. What we read or write
// at start-up or on a load (defaults, stores, the log, the lock, models, audio) can be replaced by a FIFO or a
// device, whose open or first read would hold the caller for good: the open does not wait (O_NONBLOCK), anything
// but a regular file is refused, and only then does the descriptor go back to blocking reads and writes.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <system_error>

namespace parlane::platform {

// The mode of every file we make: the user's alone, whatever the umask.
inline constexpr unsigned kPrivateFileMode = 0600;

class ReadableFile {
public:
    // Nothing, with `error` set, when the file cannot be opened (errc::no_such_file_or_directory when nothing is
    // there) or is no regular file (notARegularFile(), or errc::is_a_directory).
    static std::optional<ReadableFile> open(const std::filesystem::path& file, std::error_code& error);

    struct WriteAccess {
        bool create = true;    // a missing file is made, kPrivateFileMode
        bool truncate = false; // emptied once it is known to be a regular file
        bool append = false;   // every write goes to the end
    };
    // The same for reading and writing. `created` (when given) tells whether this call made the file.
    static std::optional<ReadableFile> openForWriting(const std::filesystem::path& file, WriteAccess access,
                                                      std::error_code& error, bool* created = nullptr);

    ReadableFile(ReadableFile&& other) noexcept;
    ReadableFile& operator=(ReadableFile&& other) noexcept;
    ReadableFile(const ReadableFile&) = delete;
    ReadableFile& operator=(const ReadableFile&) = delete;
    ~ReadableFile();

    int descriptor() const { return descriptor_; }
    // The size when it was opened.
    std::int64_t size() const { return size_; }
    // Hands the descriptor over to the caller, who closes it.
    [[nodiscard]] int release() &&;

    // The error of a FIFO, socket or device where a file was expected.
    static std::error_code notARegularFile();

private:
    ReadableFile(int descriptor, std::int64_t size) : descriptor_(descriptor), size_(size) {}
    static std::optional<ReadableFile> checked(int descriptor, std::error_code& error);

    int descriptor_ = -1;
    std::int64_t size_ = 0;
};

} // namespace parlane::platform
