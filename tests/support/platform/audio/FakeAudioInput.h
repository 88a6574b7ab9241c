#pragma once
// An input that plays buffers the caller makes, of any rate and channel count. Buffers are handed over either one
// by one with feed() or from a script played on a thread of its own once the input starts.

#include "platform/audio/AudioInput.h"

#include <condition_variable>
#include <mutex>
#include <thread>

namespace parlane::platform {

class FakeAudioInput final : public AudioInput {
public:
    explicit FakeAudioInput(AudioFormat format, std::vector<PcmBuffer> script = {});
    ~FakeAudioInput() override;

    // A buffer of `frames` frames in `format` holding a sine tone in every channel, continuing the phase
    // of a tone that started at `firstFrame`.
    static PcmBuffer tone(const AudioFormat& format, uint32_t frames, double frequency, float amplitude,
                          uint64_t firstFrame = 0);

    // The next start() throws AudioInputError with this text.
    void failNextStart(std::string reason);
    // Hands `buffer` over as the capture thread would; false (and nothing delivered) unless running and not paused.
    bool feed(PcmBuffer buffer);
    // Waits until every scripted buffer has been handed over (or the input stopped).
    void waitForScript();

    bool isRunning() const;
    bool isPaused() const;
    int startCount() const;

    AudioFormat format() const override { return format_; }
    void start(BufferHandler handler) override;
    void pause() override;
    void resume() override;
    void stop() override;

private:
    void play();

    AudioFormat format_;
    std::vector<PcmBuffer> script_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    BufferHandler handler_;
    std::optional<std::string> failure_;
    bool running_ = false;
    bool paused_ = false;
    bool scriptDone_ = true;
    int inFlight_ = 0;
    int starts_ = 0;
    std::thread player_;
};

} // namespace parlane::platform
