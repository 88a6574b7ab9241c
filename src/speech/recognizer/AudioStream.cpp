#include "speech/recognizer/AudioStream.h"

#include "speech/common/AppLogger.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <iterator>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace murmurik {

namespace {

// Seconds to samples, rounded half away from zero; none when the product is not a finite
// value that fits the integer range.
std::optional<int64_t> toSamples(double seconds, double sampleRate)
{
    const double product = seconds * sampleRate;
    if (!std::isfinite(product) || std::fabs(product) >= 9.2e18)
        return std::nullopt;
    return int64_t(std::llround(product));
}

int64_t checkedChunkSize(double chunkDuration, double sampleRate)
{
    const auto size = toSamples(chunkDuration, sampleRate);
    if (!size || *size < 1)
        throw AudioStreamError(AudioStreamError::Kind::invalidChunkDuration);
    return *size;
}

int64_t checkedSkipSize(double chunkSkip, double sampleRate, int64_t chunkSize)
{
    const auto size = toSamples(chunkSkip, sampleRate);
    if (!size || *size < 1 || *size > chunkSize)
        throw AudioStreamError(AudioStreamError::Kind::invalidChunkSkip);
    return *size;
}

} // namespace

AudioStreamError::AudioStreamError(Kind kind)
    : std::runtime_error(
          fmt::format("The operation couldn’t be completed. (murmurik.AudioStreamError error {}.)", int(kind))),
      kind_(kind)
{
}

// One detached binding: a queue of chunks and the thread that hands them to the receiver.
class AudioStream::DetachedDelivery {
public:
    explicit DetachedDelivery(Receiver receiver) : receiver_(std::move(receiver)), thread_([this] { run(); }) {}
    ~DetachedDelivery()
    {
        finish();
        thread_.join();
    }

    void push(std::vector<float> chunk, double time)
    {
        {
            std::lock_guard lock(mutex_);
            if (finishing_)
                return;
            queue_.emplace_back(std::move(chunk), time);
        }
        changed_.notify_one();
    }
    // Its thread has delivered everything and ended (join returns at once).
    bool done()
    {
        std::lock_guard lock(mutex_);
        return done_;
    }
    // No more chunks are taken; the queued ones still go out.
    void finish()
    {
        {
            std::lock_guard lock(mutex_);
            finishing_ = true;
        }
        changed_.notify_one();
    }

private:
    void run()
    {
        for (;;) {
            Chunk chunk;
            {
                std::unique_lock lock(mutex_);
                changed_.wait(lock, [&] { return finishing_ || !queue_.empty(); });
                if (queue_.empty()) {
                    done_ = true;
                    return;
                }
                chunk = std::move(queue_.front());
                queue_.pop_front();
            }
            try {
                receiver_(std::move(chunk.first), chunk.second);
            } catch (const std::exception& error) {
                AppLogger("AudioStream")
                    .error(fmt::format("The receiver of the chunk at {:.3f} s failed: {}", chunk.second, error.what()));
            } catch (...) {
                AppLogger("AudioStream")
                    .error(fmt::format("The receiver of the chunk at {:.3f} s failed", chunk.second));
            }
        }
    }

    const Receiver receiver_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Chunk> queue_;
    bool finishing_ = false;
    bool done_ = false;
    std::thread thread_; // last, so that it starts after everything it uses
};

AudioStream::AudioStream(double chunkDuration, std::optional<double> chunkSkip, double streamStartTime,
                         AudioStreamChunkingStrategy chunkingStrategy, AudioStreamStartupStrategy startupStrategy,
                         double sampleRate, std::optional<double> bufferCapacitySeconds)
    : sampleRate_(sampleRate), chunkDuration_(chunkDuration), chunkSkip_(chunkSkip.value_or(chunkDuration)),
      chunkSize_(checkedChunkSize(chunkDuration_, sampleRate)),
      skipSize_(checkedSkipSize(chunkSkip_, sampleRate, chunkSize_)), chunkingStrategy_(chunkingStrategy),
      converter_(parlane::platform::AudioFormat::floatMono(sampleRate))
{
    const auto capacity = toSamples(bufferCapacitySeconds.value_or(chunkDuration_ + chunkSkip_), sampleRate);
    if (!capacity || *capacity < chunkSize_)
        throw AudioStreamError(AudioStreamError::Kind::bufferTooSmall);
    buffer_.assign(size_t(*capacity), 0.0f);

    switch (startupStrategy) {
    case AudioStreamStartupStrategy::startSilent:
        writeIndex_ = chunkSize_ - skipSize_;
        temporaryChunkSize_ = chunkSize_;
        bufferStartTime_ = streamStartTime - (chunkDuration_ - chunkSkip_);
        break;
    case AudioStreamStartupStrategy::rampUpChunkSize:
        temporaryChunkSize_ = skipSize_;
        bufferStartTime_ = streamStartTime;
        break;
    case AudioStreamStartupStrategy::waitForFullChunk:
        temporaryChunkSize_ = chunkSize_;
        bufferStartTime_ = streamStartTime;
        break;
    }
}

AudioStream::~AudioStream()
{
    std::vector<std::shared_ptr<DetachedDelivery>> deliveries;
    Receiver receiver;
    {
        std::unique_lock lock(mutex_);
        deliveries.swap(deliveries_);
        receiver = std::exchange(callback_, nullptr);
    }
    // Joined here, outside the lock and while the stream is whole: a receiver still running may read it.
    receiver = nullptr;
    deliveries.clear();
}

void AudioStream::bind(Receiver receiver)
{
    replaceReceiver(std::move(receiver), nullptr);
}

void AudioStream::bindDetached(Receiver receiver)
{
    auto delivery = std::make_shared<DetachedDelivery>(std::move(receiver));
    // Shared with the pushing receiver: a write that copied it before an unbind may still push (in vain) after
    // the stream let the delivery go.
    Receiver push = [delivery](std::vector<float> chunk, double time) { delivery->push(std::move(chunk), time); };
    replaceReceiver(std::move(push), std::move(delivery));
}

void AudioStream::unbind()
{
    replaceReceiver(nullptr, nullptr);
}

void AudioStream::replaceReceiver(Receiver receiver, std::shared_ptr<DetachedDelivery> delivery)
{
    // Both are dropped after the lock: their ends run the receivers' own clean-up.
    std::vector<std::shared_ptr<DetachedDelivery>> ended;
    Receiver previous;
    {
        std::unique_lock lock(mutex_);
        if (!deliveries_.empty())
            deliveries_.back()->finish();
        // Deliveries that have ended are joined now rather than at the end; a thread never joins itself.
        auto ends =
            std::stable_partition(deliveries_.begin(), deliveries_.end(), [](const auto& d) { return !d->done(); });
        std::move(ends, deliveries_.end(), std::back_inserter(ended));
        deliveries_.erase(ends, deliveries_.end());
        if (delivery)
            deliveries_.push_back(std::move(delivery));
        previous = std::exchange(callback_, std::move(receiver));
    }
}

bool AudioStream::hasNewChunk() const
{
    std::shared_lock lock(mutex_);
    return writeIndex_ >= temporaryChunkSize_;
}

double AudioStream::bufferStartTime() const
{
    std::shared_lock lock(mutex_);
    return bufferStartTime_;
}

int64_t AudioStream::writeIndex() const
{
    std::shared_lock lock(mutex_);
    return writeIndex_;
}

void AudioStream::write(const parlane::platform::PcmBuffer& buffer, std::optional<double> time)
{
    const std::vector<float> samples = converter_.resampleBuffer(buffer);
    write(std::span<const float>(samples), time);
}

void AudioStream::write(std::span<const float> samples, std::optional<double> time)
{
    if (time && !toSamples(*time, sampleRate_))
        throw std::invalid_argument("stream time out of range");
    if (samples.empty())
        return;
    {
        std::unique_lock lock(mutex_);
        place(samples, time);
    }
    Receiver receiver;
    {
        std::shared_lock lock(mutex_);
        receiver = callback_;
    }
    // The receiver runs outside the lock, so that it may write, bind or unbind itself.
    while (receiver) {
        if (!hasNewChunk())
            break;
        auto chunk = readChunk();
        if (!chunk)
            break;
        receiver(std::move(chunk->first), chunk->second);
        std::shared_lock lock(mutex_);
        receiver = callback_;
    }
}

std::optional<AudioStream::Chunk> AudioStream::readChunk()
{
    std::unique_lock lock(mutex_);
    return extract();
}

void AudioStream::place(std::span<const float> samples, std::optional<double> time)
{
    const auto n = int64_t(samples.size());
    if (time) {
        // The start time is the caller's too, and the difference of two far-apart times may not fit: refuse
        // such a write before anything changes.
        const auto start = toSamples(bufferStartTime_, sampleRate_);
        int64_t expected = 0, gap = 0, end = 0;
        if (!start || __builtin_add_overflow(*start, writeIndex_ + n, &expected) ||
            __builtin_sub_overflow(*toSamples(*time, sampleRate_), expected, &gap) ||
            __builtin_add_overflow(gap, int64_t(buffer_.size()) + n, &end))
            throw std::invalid_argument("stream time out of range");
        if (gap > 0) {
            append(nullptr, gap, n);
        } else if (gap < 0) {
            writeIndex_ += gap;
            if (writeIndex_ < 0) {
                bufferStartTime_ += double(writeIndex_) / sampleRate_;
                writeIndex_ = 0;
            }
        }
    }
    append(samples.data(), n, 0);
}

// Appends `count` samples (zeros when `samples` is null), first making room: the oldest
// samples go so that `retained` remain afterwards. `reserve` keeps room for samples that
// are about to follow.
void AudioStream::append(const float* samples, int64_t count, int64_t reserve)
{
    const auto capacity = int64_t(buffer_.size()) - reserve;
    const int64_t retained =
        (chunkingStrategy_ == AudioStreamChunkingStrategy::useMostRecent ? temporaryChunkSize_
                                                                         : int64_t(buffer_.size())) -
        reserve;
    if (writeIndex_ + count > capacity)
        shiftLeft(writeIndex_ + count - retained);
    if (writeIndex_ < 0) {
        if (retained < 1) {
            // Not even the samples that follow fit in full: they will start at the front.
            writeIndex_ = retained;
            return;
        }
        const int64_t dropped = -writeIndex_;
        if (samples)
            samples += dropped;
        count -= dropped;
        writeIndex_ = 0;
    }
    if (samples)
        std::memcpy(buffer_.data() + writeIndex_, samples, size_t(count) * sizeof(float));
    else
        std::fill_n(buffer_.data() + writeIndex_, count, 0.0f);
    writeIndex_ += count;
}

void AudioStream::shiftLeft(int64_t count)
{
    if (count < writeIndex_)
        std::memmove(buffer_.data(), buffer_.data() + count, size_t(writeIndex_ - count) * sizeof(float));
    writeIndex_ -= count;
    bufferStartTime_ += double(count) / sampleRate_;
}

std::optional<AudioStream::Chunk> AudioStream::extract()
{
    // Tested again here: another writer may have taken the chunk since it was announced.
    if (writeIndex_ < temporaryChunkSize_)
        return std::nullopt;
    const bool fullSize = temporaryChunkSize_ == chunkSize_;
    int64_t start = 0;
    if (chunkingStrategy_ == AudioStreamChunkingStrategy::useMostRecent)
        start = writeIndex_ - temporaryChunkSize_;
    Chunk chunk{std::vector<float>(buffer_.begin() + start, buffer_.begin() + start + temporaryChunkSize_),
                bufferStartTime_ + double(start) / sampleRate_};
    if (!fullSize)
        temporaryChunkSize_ = std::min(chunkSize_, temporaryChunkSize_ + skipSize_);
    else if (chunkingStrategy_ == AudioStreamChunkingStrategy::useFixedSkip)
        shiftLeft(skipSize_);
    else
        shiftLeft(writeIndex_ - (chunkSize_ - skipSize_));
    return chunk;
}

} // namespace murmurik
