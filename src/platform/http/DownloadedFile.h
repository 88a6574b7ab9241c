#pragma once

#include <filesystem>

namespace parlane::platform {

// A file that a download wrote under a temporary name. It is removed when this owner goes away,
// unless it was moved into place first.
class DownloadedFile {
public:
    DownloadedFile() = default;
    explicit DownloadedFile(std::filesystem::path path) : path_(std::move(path)) {}
    DownloadedFile(DownloadedFile&& other) noexcept;
    DownloadedFile& operator=(DownloadedFile&& other) noexcept;
    DownloadedFile(const DownloadedFile&) = delete;
    DownloadedFile& operator=(const DownloadedFile&) = delete;
    ~DownloadedFile();

    const std::filesystem::path& path() const { return path_; }
    // Renames the file onto `destination`, replacing what is there in one step; throws filesystem_error
    // (and keeps the file) when that fails.
    void moveTo(const std::filesystem::path& destination);
    void discard() noexcept;

private:
    std::filesystem::path path_;
};

} // namespace parlane::platform
