#pragma once
// File operations with the guarantees the system relies on: moves that never overwrite, atomic writes,
// folder sizes, and the check that outside input names a plain file inside its folder.

#include "platform/files/ReadableFile.h"

#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace parlane::platform {

// Moves a file or folder; fails with errc::file_exists when anything is at `to`, leaving both untouched.
// Within one file system this is renameat2(RENAME_NOREPLACE); across file systems the item is copied next to
// `to`, its size verified, renamed into place without overwriting, and only then is the source removed.
[[nodiscard]] std::error_code moveItem(const std::filesystem::path& from, const std::filesystem::path& to) noexcept;

// Puts the file `from` in the place of the file `to` at once, as a rename that replaces it does, but by exchanging
// the two and then deleting the old one: a replacing rename makes ext4 write the new file's data out straight
// away, which a scratch file deleted soon after never needs. A plain rename where the exchange is refused. Throws
// std::filesystem::filesystem_error.
void replaceFile(const std::filesystem::path& from, const std::filesystem::path& to);

// Replaces `file` with `bytes` all at once (temporary file in the same folder, fsync, rename, fsync of the
// folder); readers see the old or the new content, never a part. The file is the user's alone (0600), whatever was
// at its name before. Throws std::filesystem::filesystem_error.
void writeFileAtomically(const std::filesystem::path& file, std::string_view bytes);

// Makes the renames inside `folder` durable; a failure only loses that guarantee.
void syncFolder(const std::filesystem::path& folder);

// Makes `folder` and every missing folder above it the user's alone (0700), whatever the umask; folders that are
// already there keep their mode (one the user chose may be shared on purpose). errc::not_a_directory when
// something else is in the way.
std::error_code createPrivateDirectories(const std::filesystem::path& folder);

// Takes the group's and others' bits off a file of ours that has them (written by an older version, or under a
// loose umask), with a log line naming `file`; true when it changed the mode. The path form opens the file first
// and leaves anything but a regular file alone, a symbolic link and its target too.
bool keepPrivate(int descriptor, const std::filesystem::path& file);
bool keepPrivate(const std::filesystem::path& file);

// The whole content of a regular file, or nothing when it cannot be read. Anything but a regular file (a FIFO,
// a device) is refused without waiting on it (ReadableFile).
std::optional<std::string> readFile(const std::filesystem::path& file);
// The same, telling why nothing came back (errc::no_such_file_or_directory when no file is there); a file of more
// than `maxBytes` is refused with errc::file_too_large before it is read. With links refused the file is taken as
// one of ours (ReadableFile::open).
std::optional<std::string> readFile(const std::filesystem::path& file, std::error_code& error,
                                    std::int64_t maxBytes = std::numeric_limits<std::int64_t>::max(),
                                    ReadableFile::Links links = ReadableFile::Links::follow);

// Bytes the regular files below `folder` occupy (allocated size, else file size), hidden ones included;
// symbolic links are not followed; the subtree at `excluding` (compared as a normalised path) is skipped, and so
// are files whose names start with `skippingPrefix` (when given). 0 for a folder that does not exist.
std::int64_t folderSize(const std::filesystem::path& folder,
                        const std::optional<std::filesystem::path>& excluding = std::nullopt,
                        std::string_view skippingPrefix = {});

// Size of a file (its byte count) or of a folder (as folderSize); nothing when nothing is there.
std::optional<std::int64_t> itemSize(const std::filesystem::path& path);

// True when anything (file, folder, link, even a dangling one) is at `path`.
bool somethingAt(const std::filesystem::path& path);
// True when what is at `path` (not followed) is a file of ours as ReadableFile takes one: a regular file, this
// process's user's, with no other name.
bool isOurFile(const std::filesystem::path& path);

// True when `name` (outside input) is one plain path component: not empty, not "." or "..", no "/" or NUL.
bool isPlainFileName(std::string_view name);

} // namespace parlane::platform
