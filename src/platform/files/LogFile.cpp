#include "platform/files/LogFile.h"

#include "platform/files/FileDescriptor.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <utility>

namespace parlane::platform {

namespace fs = std::filesystem;

namespace {

std::string lastErrorText()
{
    return std::error_code(errno, std::generic_category()).message();
}

} // namespace

std::unique_ptr<LogFile> LogFile::open(const fs::path& file, std::error_code& error, std::int64_t limit)
{
    auto opened = ReadableFile::openForWriting(file, {.create = true, .append = true}, error);
    if (!opened)
        return nullptr;
    return std::unique_ptr<LogFile>(new LogFile(file, std::move(*opened), limit));
}

LogFile::LogFile(fs::path file, ReadableFile current, std::int64_t limit)
    : file_(std::move(file)), current_(std::move(current)), limit_(std::max<std::int64_t>(limit, 1))
{
}

fs::path LogFile::previousOf(const fs::path& file)
{
    return fs::path(file.string() + ".1");
}

bool LogFile::writeAll(std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t count = ::write(current_.descriptor(), bytes.data(), bytes.size());
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return false;
        bytes.remove_prefix(std::size_t(count));
    }
    return true;
}

std::string LogFile::append(std::string_view line)
{
    if (!writeAll(line)) {
        const std::string why = lastErrorText();
        if (std::exchange(failing_, true))
            return {};
        return "cannot write to the log file " + file_.string() + ": " + why;
    }
    failing_ = false;
    struct stat info {};
    if (::fstat(current_.descriptor(), &info) != 0)
        return {};
    // A file removed under us (by hand, or moved aside twice by another writer while this one wrote on) takes
    // nothing more in, even after a failed try to move on: the writes go to the file at its place, this line too.
    const bool removed = info.st_nlink == 0;
    if (!removed && (info.st_size < quietUntil_ || info.st_size < std::max(limit_, othersTurnUntil_)))
        return {};
    const bool alreadySaid = info.st_size < quietUntil_;
    bool lineLost = false;
    std::string problem = moveOn(!removed, info.st_size, lineLost);
    if (lineLost)
        (void)writeAll(line);
    return alreadySaid ? std::string() : problem;
}

std::string LogFile::moveOn(bool stillLinked, std::int64_t size, bool& lineLost)
{
    const fs::path folder = file_.has_parent_path() ? file_.parent_path() : fs::path(".");
    FileDescriptor directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC));
    if (!directory)
        return failed(size, "cannot open the log folder " + folder.string() + ": " + lastErrorText());
    const bool locked = ::flock(directory.get(), LOCK_EX | LOCK_NB) == 0;
    struct stat ours {};
    struct stat atPlace {};
    const bool ourFileIsThere = stillLinked && ::fstat(current_.descriptor(), &ours) == 0 &&
        ::lstat(file_.c_str(), &atPlace) == 0 && ours.st_dev == atPlace.st_dev && ours.st_ino == atPlace.st_ino;
    // Another writer moving on holds the folder for one rename and one open: this one tries again a little later,
    // and then finds the new file. One whose file is gone from the place follows the file there at once.
    if (!locked && ourFileIsThere) {
        othersTurnUntil_ = size + std::max<std::int64_t>(limit_ / 16, 1);
        return {};
    }
    std::string problem;
    if (ourFileIsThere && beforeMoveAside_)
        beforeMoveAside_();
    // The rename puts the file in place of the previous one, or of a link there, never writing through it. A file
    // gone from its place meanwhile needs no moving: the new one starts there all the same.
    if (ourFileIsThere && ::rename(file_.c_str(), previousOf(file_).c_str()) != 0 && errno != ENOENT)
        problem = "cannot move the log file " + file_.string() + " aside: " + lastErrorText();
    std::error_code error;
    std::optional<ReadableFile> next;
    if (problem.empty()) {
        next = ReadableFile::openForWriting(file_, {.create = true, .append = true}, error);
        if (!next)
            problem = "cannot start a new log file " + file_.string() + ": " + error.message();
    }
    directory.reset(); // lets the folder go
    if (!next)
        return failed(size, std::move(problem));
    // What went into a file with no name left is gone with it.
    struct stat left {};
    lineLost = ::fstat(current_.descriptor(), &left) == 0 && left.st_nlink == 0;
    current_ = std::move(*next);
    quietUntil_ = 0;
    othersTurnUntil_ = 0;
    return {};
}

std::string LogFile::failed(std::int64_t size, std::string why)
{
    // Said again once the file has grown by its limit once more; tried again then, or at once when it has no name.
    if (size >= quietUntil_)
        quietUntil_ = size + limit_;
    return why;
}

} // namespace parlane::platform
