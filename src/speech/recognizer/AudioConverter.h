#pragma once

#include "platform/audio/AudioFormat.h"
#include "platform/audio/PcmBuffer.h"
#include "speech/common/AppLogger.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace murmurik {

class AudioConverterError : public std::runtime_error {
public:
    enum class Kind { conversionFailed, failedToCreateConverter, failedToCreateBuffer };

    // `underlying` is the converter's own description of the failure, when it gave one.
    static AudioConverterError conversionFailed(const std::optional<std::string>& underlying);
    static AudioConverterError failedToCreateConverter();
    static AudioConverterError failedToCreateBuffer();

    Kind kind() const { return kind_; }

private:
    AudioConverterError(Kind kind, const std::string& text) : std::runtime_error(text), kind_(kind) {}
    Kind kind_;
};

// Turns audio files and PCM buffers into one array of mono float samples at the target
// rate (16 kHz by default). One or two channels go through the platform converter; more
// channels are averaged and linearly interpolated here.
class AudioConverter {
public:
    explicit AudioConverter(std::optional<parlane::platform::AudioFormat> targetFormat = std::nullopt,
                            bool debug = false);

    const parlane::platform::AudioFormat& targetFormat() const { return targetFormat_; }

    // The whole file converted; it is read and converted in blocks, so only the result is held whole. Opening
    // and reading errors of the file are passed on as they are.
    std::vector<float> resampleAudioFile(const std::filesystem::path& file) const;
    // A buffer already in the target format is copied out unchanged.
    std::vector<float> resampleBuffer(const parlane::platform::PcmBuffer& buffer) const;

private:
    std::vector<float> convert(const parlane::platform::PcmBuffer& buffer) const;
    std::vector<float> downmixAndInterpolate(const parlane::platform::PcmBuffer& buffer) const;
    // Appends the average of the buffer's channels, frame by frame.
    static void downmixInto(const parlane::platform::PcmBuffer& buffer, std::vector<float>& mono);
    // Mono samples at the source's rate, linearly interpolated to the target rate.
    std::vector<float> interpolate(std::vector<float> mono, const parlane::platform::AudioFormat& source) const;

    AppLogger logger_{"AudioConverter"};
    parlane::platform::AudioFormat targetFormat_;
    bool debug_ = false;
};

// Swift-style shortest text of a double: "48000.0", "0.3333333333333333".
std::string shortestDecimal(double value);
// The same for a single-precision value: 0.85f gives "0.85".
std::string shortestDecimal(float value);

} // namespace murmurik
