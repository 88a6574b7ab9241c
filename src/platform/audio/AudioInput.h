#pragma once
// Microphone capture: one input device opened for one take. Buffers are handed over from the capture thread,
// which does nothing else, so the consumer must only queue them.

#include "platform/audio/AudioFormat.h"
#include "platform/audio/PcmBuffer.h"

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace parlane::platform {

// The input could not be opened or started; the text says why.
class AudioInputError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class AudioInput {
public:
    using BufferHandler = std::function<void(PcmBuffer)>;

    virtual ~AudioInput() = default;

    // The format buffers arrive in (float32; interleaved for a device).
    virtual AudioFormat format() const = 0;
    // Starts capture; throws AudioInputError with the reason when it cannot. `handler` is called on the capture
    // thread, one buffer after another.
    virtual void start(BufferHandler handler) = 0;
    // No buffers arrive while paused.
    virtual void pause() = 0;
    virtual void resume() = 0;
    // Ends capture; once it returns the handler is never called again. Safe to call twice.
    virtual void stop() = 0;
};

// Makes the input of one take; throws AudioInputError when there is none to open.
using AudioInputFactory = std::function<std::shared_ptr<AudioInput>()>;

// What the system knows of the default input device's channels.
struct InputDeviceDescription {
    // By 0-based channel; none where the device gives no name.
    std::vector<std::optional<std::string>> channelNames;
    // The device's preferred stereo pair, 1-based as devices number channels.
    std::optional<std::pair<uint32_t, uint32_t>> preferredStereoPair;
};

class AudioDeviceInfo {
public:
    virtual ~AudioDeviceInfo() = default;
    // None when the default input device cannot be read.
    virtual std::optional<InputDeviceDescription> defaultInputDevice() const = 0;
};

// PortAudio knows neither channel names nor a preferred pair: the device always reads as unknown.
class UnknownAudioDeviceInfo final : public AudioDeviceInfo {
public:
    std::optional<InputDeviceDescription> defaultInputDevice() const override { return std::nullopt; }
};

// A device description given by the caller (tests, and devices that know their channels).
class FixedAudioDeviceInfo final : public AudioDeviceInfo {
public:
    explicit FixedAudioDeviceInfo(std::optional<InputDeviceDescription> description)
        : description_(std::move(description))
    {
    }
    std::optional<InputDeviceDescription> defaultInputDevice() const override { return description_; }

private:
    std::optional<InputDeviceDescription> description_;
};

} // namespace parlane::platform
