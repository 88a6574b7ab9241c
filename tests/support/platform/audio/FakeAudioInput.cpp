/*
 * A fake microphone. Buffers reach the handler installed by start either from the test through
 * feed or from a script played once on its own thread. One mutex guards the running, paused,
 * in-flight and script-done state, and changed_ wakes the player, waitForScript and stop. start
 * must come before feeding, and stop waits for feeds in flight before joining the player.
 */
#include "support/platform/audio/FakeAudioInput.h"

#include <cmath>
#include <numbers>

namespace parlane::platform {

FakeAudioInput::FakeAudioInput(AudioFormat format, std::vector<PcmBuffer> script)
    : format_(format), script_(std::move(script))
{
}

FakeAudioInput::~FakeAudioInput()
{
    // The player is joined before script_ and the mutex go.
    stop();
}

PcmBuffer FakeAudioInput::tone(const AudioFormat& format, uint32_t frames, double frequency, float amplitude,
                               uint64_t firstFrame)
{
    auto buffer = PcmBuffer::make(format, frames);
    if (!buffer)
        throw std::invalid_argument("FakeAudioInput::tone: unusable format " + format.description());
    // Radians per frame: 440 Hz at 16000 Hz gives about 0.1728. Counting from firstFrame keeps the
    // wave continuous from one buffer to the next.
    const double step = 2 * std::numbers::pi * frequency / format.sampleRate;
    for (uint32_t i = 0; i < frames; ++i) {
        const float value = amplitude * static_cast<float>(std::sin(step * static_cast<double>(firstFrame + i)));
        for (uint32_t c = 0; c < format.channelCount; ++c) {
            // Interleaved data keeps every channel in channel 0's block, at i × channelCount + c.
            if (format.interleaved)
                buffer->floatChannelData(0)[i * format.channelCount + c] = value;
            else
                buffer->floatChannelData(c)[i] = value;
        }
    }
    buffer->setFrameLength(frames);
    return std::move(*buffer);
}

void FakeAudioInput::failNextStart(std::string reason)
{
    std::lock_guard lock(mutex_);
    failure_ = std::move(reason);
}

bool FakeAudioInput::feed(PcmBuffer buffer)
{
    BufferHandler handler;
    {
        std::lock_guard lock(mutex_);
        // A refused buffer is dropped and the call returns false.
        if (!running_ || paused_)
            return false;
        handler = handler_;
        ++inFlight_;
    }
    // The handler runs outside the lock, so other calls are not blocked while it works; inFlight_
    // lets stop wait for it.
    handler(std::move(buffer));
    {
        std::lock_guard lock(mutex_);
        --inFlight_;
    }
    changed_.notify_all();
    return true;
}

void FakeAudioInput::waitForScript()
{
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return scriptDone_ || !running_; });
}

bool FakeAudioInput::isRunning() const
{
    std::lock_guard lock(mutex_);
    return running_;
}

bool FakeAudioInput::isPaused() const
{
    std::lock_guard lock(mutex_);
    return paused_;
}

int FakeAudioInput::startCount() const
{
    std::lock_guard lock(mutex_);
    return starts_;
}

void FakeAudioInput::start(BufferHandler handler)
{
    {
        std::lock_guard lock(mutex_);
        // A failure set by failNextStart is used once: the next start throws, the one after runs.
        if (failure_) {
            std::string reason = std::move(*failure_);
            failure_.reset();
            throw AudioInputError(reason);
        }
        if (running_)
            throw AudioInputError("The audio input is already running.");
        handler_ = std::move(handler);
        running_ = true;
        paused_ = false;
        ++starts_;
        // An empty script counts as done at once, so waitForScript returns.
        scriptDone_ = script_.empty();
    }
    if (!script_.empty())
        player_ = std::thread([this] { play(); });
}

void FakeAudioInput::play()
{
    // The script is played once: its buffers move to the consumer.
    for (PcmBuffer& buffer : script_) {
        {
            std::unique_lock lock(mutex_);
            // The player waits here while paused; a stop wakes it and leaves the rest of the
            // script unplayed.
            changed_.wait(lock, [this] { return !running_ || !paused_; });
            if (!running_)
                break;
        }
        feed(std::move(buffer));
    }
    {
        std::lock_guard lock(mutex_);
        scriptDone_ = true;
    }
    changed_.notify_all();
}

void FakeAudioInput::pause()
{
    std::lock_guard lock(mutex_);
    paused_ = true;
}

void FakeAudioInput::resume()
{
    {
        std::lock_guard lock(mutex_);
        paused_ = false;
    }
    changed_.notify_all();
}

void FakeAudioInput::stop()
{
    {
        std::unique_lock lock(mutex_);
        // The notify wakes a paused player and waitForScript; the wait then lets every feed in
        // flight end.
        running_ = false;
        changed_.notify_all();
        changed_.wait(lock, [this] { return inFlight_ == 0; });
    }
    // The join is skipped on the player's own thread, because a thread cannot join itself.
    if (player_.joinable() && player_.get_id() != std::this_thread::get_id())
        player_.join();
}

} // namespace parlane::platform
