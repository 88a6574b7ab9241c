/*
 * Owns the path of a downloaded temporary file. An empty path means nothing is owned, so moving
 * out, renaming into place or discarding clears it, and a later destruction removes nothing.
 */
#include "platform/http/DownloadedFile.h"

#include <utility>

namespace parlane::platform {

DownloadedFile::DownloadedFile(DownloadedFile&& other) noexcept : path_(std::exchange(other.path_, {}))
{
}

DownloadedFile& DownloadedFile::operator=(DownloadedFile&& other) noexcept
{
    if (this != &other) {
        // Skipped on self-assignment, which would otherwise delete the file being kept.
        discard();
        path_ = std::exchange(other.path_, {});
    }
    return *this;
}

DownloadedFile::~DownloadedFile()
{
    discard();
}

void DownloadedFile::moveTo(const std::filesystem::path& destination)
{
    std::filesystem::rename(path_, destination);
    // If rename throws, this line is not reached, so this owner still removes the file later.
    path_.clear();
}

void DownloadedFile::discard() noexcept
{
    if (path_.empty())
        return;
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
    path_.clear();
}

} // namespace parlane::platform
