#include "catalog/PartialFile.h"

#include "catalog/DownloadError.h"
#include "platform/crypto/Sha256.h"
#include "platform/files/FileOps.h"
#include "platform/files/ReadableFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace parlane {
namespace {

[[noreturn]] void throwErrno(const char* what, const fs::path& path)
{
    throw fs::filesystem_error(what, path, std::error_code(errno, std::generic_category()));
}

} // namespace

// The partial file's writing and its SHA-256, each on a thread of its own, fed with copies of the received bytes:
// the transfer's thread only receives, so the network, the disk and the hash overlap instead of adding up. Pieces
// are written in order; a piece goes back to the spares once both threads are done with it. A failed write stops
// the writing, and the owner hears of it at its next call.
class BackgroundSink {
public:
    // Started once every member is made; when the second cannot start, the first is stopped before the error goes.
    BackgroundSink(int fd, const fs::path& path) : fd_(fd), path_(path)
    {
        try {
            writer_ = startDownloadThread([this] { writeAll(); });
            hasher_ = startDownloadThread([this] { hashAll(); });
        } catch (...) {
            stop();
            throw;
        }
    }
    // Writes out what was handed over (a kept partial file holds every received byte), then stops.
    ~BackgroundSink()
    {
        try {
            drain();
        } catch (...) {
        }
        stop();
    }
    BackgroundSink(const BackgroundSink&) = delete;
    BackgroundSink& operator=(const BackgroundSink&) = delete;

    void write(std::span<const char> bytes)
    {
        std::unique_lock lock(mutex_);
        while (!bytes.empty()) {
            if (filling_.capacity() == 0) {
                changed_.wait(lock, [&] { return !spare_.empty() || made_ < piecesInFlight; });
                if (spare_.empty()) {
                    ++made_;
                    filling_.reserve(pieceBytes);
                } else {
                    filling_ = std::move(spare_.back());
                    spare_.pop_back();
                }
            }
            const std::size_t count = std::min(bytes.size(), pieceBytes - filling_.size());
            filling_.insert(filling_.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(count));
            bytes = bytes.subspan(count);
            if (filling_.size() == pieceBytes) {
                handOffLocked();
            }
        }
    }

    // Waits until every byte handed over is written and hashed; throws when a write failed.
    void drain()
    {
        std::unique_lock lock(mutex_);
        if (!filling_.empty()) {
            handOffLocked();
        }
        changed_.wait(lock, [&] { return written_ == handed_ && hashed_ == handed_; });
        if (failure_ != 0) {
            errno = failure_;
            throwErrno("cannot write the partial download", path_);
        }
    }

    // Only once drained: the hash is then the owner's.
    platform::Sha256& hash() { return *hash_; }
    // Forgets the bytes so far and starts a new hash; only once drained.
    void resetHash() { hash_ = std::make_unique<platform::Sha256>(); }

private:
    static constexpr std::size_t pieceBytes = 1 << 20;
    static constexpr std::size_t piecesInFlight = 16;
    // A piece still filling when the bytes stop coming is written after this long, so that a stalled download's
    // partial file holds what came.
    static constexpr std::chrono::milliseconds idleFlush{50};

    void stop()
    {
        {
            const std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        changed_.notify_all();
        for (std::thread* thread : {&writer_, &hasher_}) {
            if (thread->joinable()) {
                thread->join();
            }
        }
    }

    void handOffLocked()
    {
        queued_.push_back(std::move(filling_));
        filling_ = {};
        ++handed_;
        changed_.notify_all();
    }

    // The piece at sequence number `index`, once it is queued; none when stopping. A deque keeps its elements in
    // place while others are added or taken from the front, and a piece is taken only once both threads passed it.
    // The writer (`flushes`) hands over a piece that has stopped filling.
    const std::vector<char>* waitFor(std::size_t index, bool flushes)
    {
        std::unique_lock lock(mutex_);
        while (!stopping_ && index >= handed_) {
            if (!changed_.wait_for(lock, idleFlush, [&] { return stopping_ || index < handed_; }) && flushes &&
                !filling_.empty()) {
                handOffLocked();
            }
        }
        return index < handed_ ? &queued_[index - first_] : nullptr;
    }

    void passed(std::size_t& counter)
    {
        {
            const std::lock_guard lock(mutex_);
            ++counter;
            while (first_ < std::min(written_, hashed_)) {
                queued_.front().clear();
                spare_.push_back(std::move(queued_.front()));
                queued_.pop_front();
                ++first_;
            }
        }
        changed_.notify_all();
    }

    void writeAll()
    {
        std::int64_t unsynced = 0;
        for (std::size_t index = 0;; ++index) {
            const std::vector<char>* piece = waitFor(index, true);
            if (!piece) {
                return;
            }
            for (std::span<const char> bytes(*piece); failure_ == 0 && !bytes.empty();) {
                const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
                if (written < 0 && errno == EINTR) {
                    continue;
                }
                if (written <= 0) {
                    const std::lock_guard lock(mutex_);
                    failure_ = written < 0 ? errno : ENOSPC;
                    break;
                }
                bytes = bytes.subspan(static_cast<std::size_t>(written));
                unsynced += written;
            }
            if (failure_ == 0 && unsynced >= PartialFile::writebackStepBytes) {
                ::sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE);
                unsynced = 0;
            }
            passed(written_);
        }
    }

    void hashAll()
    {
        for (std::size_t index = 0;; ++index) {
            const std::vector<char>* piece = waitFor(index, false);
            if (!piece) {
                return;
            }
            hash_->update(std::string_view(piece->data(), piece->size()));
            passed(hashed_);
        }
    }

    const int fd_;
    const fs::path path_;
    // Used by the hashing thread while pieces are queued, and by the owner only once drained.
    std::unique_ptr<platform::Sha256> hash_ = std::make_unique<platform::Sha256>();
    std::vector<char> filling_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::vector<char>> queued_; // pieces first_ … handed_ - 1
    std::vector<std::vector<char>> spare_;
    std::size_t made_ = 0;
    std::size_t first_ = 0;
    std::size_t handed_ = 0;
    std::size_t written_ = 0;
    std::size_t hashed_ = 0;
    int failure_ = 0; // the errno of a failed write; set under the lock, read by the writer without it
    bool stopping_ = false;
    std::thread writer_;
    std::thread hasher_;
};

PartialFile::PartialFile(const fs::path& path, bool keepBytes)
    : path_(path), file_(open(path, keepBytes)), sink_(std::make_unique<BackgroundSink>(file_.get(), path))
{
    if (keepBytes) {
        hashKeptBytes();
    }
}

PartialFile::~PartialFile() = default;

void PartialFile::write(std::span<const char> bytes)
{
    sink_->write(bytes);
}

void PartialFile::sync()
{
    sink_->drain();
    if (::fsync(file_.get()) != 0) {
        throwErrno("cannot write the partial download to disk", path_);
    }
}

void PartialFile::empty()
{
    sink_->drain();
    if (::ftruncate(file_.get(), 0) != 0) {
        throwErrno("cannot empty the partial download", path_);
    }
    sink_->resetHash();
}

std::string PartialFile::digest()
{
    sink_->drain();
    return platform::Sha256::hexString(sink_->hash().finish());
}

platform::FileDescriptor PartialFile::open(const fs::path& path, bool keepBytes)
{
    std::error_code error;
    auto opened = platform::ReadableFile::openForWriting(path, {.truncate = !keepBytes, .append = true}, error);
    if (!opened) {
        throw fs::filesystem_error("cannot open the partial download", path, error);
    }
    // Bytes kept from an older build may have been made readable to others.
    platform::keepPrivate(opened->descriptor(), path);
    return platform::FileDescriptor(std::move(*opened).release());
}

void PartialFile::hashKeptBytes()
{
    std::vector<char> piece(platform::Sha256::filePieceBytes);
    for (off_t at = 0;;) {
        const ssize_t got = ::pread(file_.get(), piece.data(), piece.size(), at);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            throwErrno("cannot read the partial download", path_);
        }
        if (got == 0) {
            break;
        }
        sink_->hash().update(std::string_view(piece.data(), static_cast<std::size_t>(got)));
        at += got;
    }
}

} // namespace parlane
