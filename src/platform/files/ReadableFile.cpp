#include "platform/files/ReadableFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace parlane::platform {

namespace {

class FileKindCategory final : public std::error_category {
public:
    const char* name() const noexcept override { return "parlane.files"; }
    std::string message(int value) const override
    {
        switch (value) {
        case 2: return "a symbolic link, which is not followed";
        case 3: return "another user's file, which is not used";
        case 4: return "a file with more than one link, which is not used";
        default: return "not a regular file";
        }
    }
};

const FileKindCategory& fileKindCategory()
{
    static const FileKindCategory category;
    return category;
}

// The error of an open that failed: with O_NOFOLLOW a link at the place gives ELOOP (which also stands for too
// many links in the folders above), and with O_CREAT | O_EXCL a dangling one EEXIST; only a link at the place is
// one of ours to refuse.
std::error_code openError(const std::filesystem::path& file, int number)
{
    struct stat info {};
    if ((number == ELOOP || number == EEXIST) && ::lstat(file.c_str(), &info) == 0 && S_ISLNK(info.st_mode))
        return ReadableFile::symbolicLink();
    return std::error_code(number, std::generic_category());
}

} // namespace

std::error_code ReadableFile::notARegularFile()
{
    return std::error_code(1, fileKindCategory());
}

std::error_code ReadableFile::symbolicLink()
{
    return std::error_code(2, fileKindCategory());
}

std::error_code ReadableFile::anotherUsersFile()
{
    return std::error_code(3, fileKindCategory());
}

std::error_code ReadableFile::hardLink()
{
    return std::error_code(4, fileKindCategory());
}

bool ReadableFile::isRefusedKind(const std::error_code& error)
{
    return error.category() == fileKindCategory();
}

std::optional<ReadableFile> ReadableFile::open(const std::filesystem::path& file, std::error_code& error, Links links)
{
    error.clear();
    const int descriptor =
        ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | (links == Links::refuse ? O_NOFOLLOW : 0));
    if (descriptor < 0) {
        error = openError(file, errno);
        return std::nullopt;
    }
    return checked(descriptor, error, links == Links::refuse);
}

std::optional<ReadableFile> ReadableFile::openForWriting(const std::filesystem::path& file, WriteAccess access,
                                                         std::error_code& error, bool* created)
{
    error.clear();
    if (created)
        *created = false;
    const int flags = O_RDWR | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW | (access.append ? O_APPEND : 0);
    // Bounded: only a file made and removed again between our two opens, time after time, sends us round.
    for (int attempt = 1;; ++attempt) {
        int descriptor = ::open(file.c_str(), flags);
        if (descriptor < 0 && errno == ENOENT && access.create) {
            descriptor = ::open(file.c_str(), flags | O_CREAT | O_EXCL, kPrivateFileMode);
            if (descriptor < 0 && errno == EEXIST && attempt < 8)
                continue; // made by someone else meanwhile: open theirs
            // The umask may have taken bits away, or left more than we asked for on an odd file system.
            if (descriptor >= 0) {
                ::fchmod(descriptor, kPrivateFileMode);
                if (created)
                    *created = true;
            }
        }
        if (descriptor < 0) {
            error = openError(file, errno);
            return std::nullopt;
        }
        auto opened = checked(descriptor, error, true);
        if (opened && access.truncate && opened->size_ > 0) {
            if (::ftruncate(opened->descriptor(), 0) != 0) {
                error = std::error_code(errno, std::generic_category());
                return std::nullopt;
            }
            opened->size_ = 0;
        }
        return opened;
    }
}

std::optional<ReadableFile> ReadableFile::checked(int descriptor, std::error_code& error, bool ours)
{
    ReadableFile opened(descriptor, 0);
    struct stat info {};
    if (::fstat(descriptor, &info) != 0) {
        error = std::error_code(errno, std::generic_category());
        return std::nullopt;
    }
    if (!S_ISREG(info.st_mode)) {
        error = S_ISDIR(info.st_mode) ? std::make_error_code(std::errc::is_a_directory) : notARegularFile();
        return std::nullopt;
    }
    // Reached through a linked folder, or a second name for someone's file: what we would write lands in a file
    // that stays another's to read, or changes under the other name.
    if (ours && (info.st_uid != ::geteuid() || info.st_nlink > 1)) {
        error = info.st_uid != ::geteuid() ? anotherUsersFile() : hardLink();
        return std::nullopt;
    }
    // Back to blocking reads: callers (libsndfile among them) never expect EAGAIN from a file.
    const int flags = ::fcntl(descriptor, F_GETFL);
    if (flags >= 0)
        ::fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK);
    opened.size_ = static_cast<std::int64_t>(info.st_size);
    return opened;
}

int ReadableFile::release() &&
{
    return descriptor_.release();
}

} // namespace parlane::platform
