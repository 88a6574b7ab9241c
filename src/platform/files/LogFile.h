#pragma once
// The log file: records are appended to one file, which past `limit` bytes makes way for a new one; the one before
// is kept beside it under the name with ".1" added, and the one before that goes. Both are the user's alone.
// Several writers (only one Parlane writes, but a second start may log before it leaves) take turns through a lock
// on the folder: a writer whose file another has moved aside (or removed) follows it to the new one instead of moving
// that too, whoever holds the lock then.

#include "platform/files/ReadableFile.h"
#include "platform/log/LogFileSink.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>

namespace parlane::platform {

class LogFile final : public LogFileSink {
public:
    static constexpr std::int64_t kDefaultLimit = 4 * 1024 * 1024;

    // Opens `file` for appending, making it when missing; nothing, with `error` set, when it cannot be opened or
    // is no regular file (a link or a FIFO there is refused: ReadableFile::openForWriting).
    static std::unique_ptr<LogFile> open(const std::filesystem::path& file, std::error_code& error,
                                         std::int64_t limit = kDefaultLimit);

    // Not thread-safe: the log calls it under its lock. The line goes into the current file before a new one is
    // started, so no line is lost to the change.
    std::string append(std::string_view line) override;

    // The descriptor of the file written now; it changes when a new file starts.
    int descriptor() const { return current_.descriptor(); }
    // "parlane.log.1" beside "parlane.log".
    static std::filesystem::path previousOf(const std::filesystem::path& file);

    // Runs when the file, found at its place, is about to be moved aside: tests remove it there at that moment.
    // Only tests set it, on a log file of their own; it runs with the folder locked and must not log.
    void setBeforeMoveAside(std::function<void()> hook) { beforeMoveAside_ = std::move(hook); }

private:
    LogFile(std::filesystem::path file, ReadableFile current, std::int64_t limit);
    bool writeAll(std::string_view bytes);
    // Moves the file written now aside, when it is still the one at the file's place, and starts a new one there
    // (or opens the one another writer started); a sentence when it could not. `lineLost` tells whether the file
    // left behind has no name, so that the last line written to it went with it.
    std::string moveOn(bool stillLinked, std::int64_t size, bool& lineLost);
    std::string failed(std::int64_t size, std::string why);

    std::filesystem::path file_;
    ReadableFile current_;
    std::int64_t limit_;
    // After a try to move on that failed, no other is made before the file reaches this size.
    std::int64_t quietUntil_ = 0;
    // While another writer moves on, this one waits for it up to this size, as long as its file is at the place.
    std::int64_t othersTurnUntil_ = 0;
    bool failing_ = false; // a write failed and was reported; reported again only after one succeeds
    std::function<void()> beforeMoveAside_;
};

} // namespace parlane::platform
