#pragma once
// The default input device through PortAudio's blocking read API, on a capture thread of our own.

#include "platform/audio/AudioInput.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace parlane::platform {

class PortAudioLibrary;

class PortAudioInput final : public AudioInput {
public:
    static constexpr uint32_t kFramesPerBuffer = 4096;
    // ALSA's "default" PCM (and PulseAudio or PipeWire behind it) reports up to 128 input channels that copy
    // one stream; more than two are never separate microphones there.
    static constexpr int kMaxChannels = 2;

    // Opens the default input at its default rate; throws AudioInputError when there is none.
    static std::shared_ptr<PortAudioInput> openDefault();
    ~PortAudioInput() override;

    AudioFormat format() const override { return format_; }
    void start(BufferHandler handler) override;
    void pause() override;
    void resume() override;
    void stop() override;

private:
    PortAudioInput(std::shared_ptr<PortAudioLibrary> library, void* stream, AudioFormat format);
    void run();

    std::shared_ptr<PortAudioLibrary> library_;
    void* stream_ = nullptr;
    AudioFormat format_;
    BufferHandler handler_;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool paused_ = false;
    bool stopping_ = false;
};

} // namespace parlane::platform
