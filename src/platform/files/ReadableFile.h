#pragma once
// A file opened for reading, or for reading and writing, that is sure to be a regular file. What we read or write
// at start-up or on a load (defaults, stores, the log, the lock, models, audio) can be replaced by a FIFO or a
// device, whose open or first read would hold the caller for good: the open does not wait (O_NONBLOCK), anything
// but a regular file is refused, and only then does the descriptor go back to blocking reads and writes. A file of
// our own is never reached through a symbolic link: the link, dangling or not, is refused, its target left alone;
// nor is one that another user owns or that has a second name (a hard link), found so once it is open.

#include "platform/files/FileDescriptor.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <system_error>

namespace parlane::platform {

// The mode of every file we make: the user's alone, whatever the umask.
inline constexpr unsigned kPrivateFileMode = 0600;

class ReadableFile {
public:
    // Whether a symbolic link at the file's own place is followed (links in the folders above it always are).
    enum class Links { follow, refuse };

    // Nothing, with `error` set, when the file cannot be opened (errc::no_such_file_or_directory when nothing is
    // there) or is no regular file (notARegularFile(), symbolicLink() when refused, or errc::is_a_directory). With
    // links refused the file is taken as one of ours: another user's file or one with more than one link is
    // refused as well (anotherUsersFile(), hardLink()).
    static std::optional<ReadableFile> open(const std::filesystem::path& file, std::error_code& error,
                                            Links links = Links::follow);

    struct WriteAccess {
        bool create = true;    // a missing file is made, kPrivateFileMode
        bool truncate = false; // emptied once it is known to be a regular file
        bool append = false;   // every write goes to the end
    };
    // The same for reading and writing, for the files we write (never through a link, never another's or one with
    // a second name). `created` (when given) tells whether this call made the file.
    static std::optional<ReadableFile> openForWriting(const std::filesystem::path& file, WriteAccess access,
                                                      std::error_code& error, bool* created = nullptr);

    int descriptor() const { return descriptor_.get(); }
    // The size when it was opened.
    std::int64_t size() const { return size_; }
    // Hands the descriptor over to the caller, who closes it.
    [[nodiscard]] int release() &&;

    // The error of a FIFO, socket or device where a file was expected.
    static std::error_code notARegularFile();
    // The error of a symbolic link where a file of our own was expected.
    static std::error_code symbolicLink();
    // The error of a file of our own that another user owns.
    static std::error_code anotherUsersFile();
    // The error of a file of our own that has more than one name.
    static std::error_code hardLink();
    // Whether `error` is one of the four above: something at the file's place that is refused for its kind.
    static bool isRefusedKind(const std::error_code& error);

private:
    ReadableFile(int descriptor, std::int64_t size) : descriptor_(descriptor), size_(size) {}
    static std::optional<ReadableFile> checked(int descriptor, std::error_code& error, bool ours);

    FileDescriptor descriptor_;
    std::int64_t size_ = 0;
};

} // namespace parlane::platform
