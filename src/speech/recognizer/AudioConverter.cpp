#include "speech/recognizer/AudioConverter.h"

#include "platform/audio/AudioFile.h"
#include "platform/audio/PcmConverter.h"

#include <fmt/format.h>

#include <cmath>
#include <limits>

namespace murmurik {

using namespace parlane::platform;

AudioConverterError AudioConverterError::conversionFailed(const std::optional<std::string>& underlying)
{
    return {Kind::conversionFailed, "Audio conversion failed: " + underlying.value_or("Unknown error")};
}

AudioConverterError AudioConverterError::failedToCreateConverter()
{
    return {Kind::failedToCreateConverter, "Failed to create audio converter"};
}

AudioConverterError AudioConverterError::failedToCreateBuffer()
{
    return {Kind::failedToCreateBuffer, "Failed to create conversion buffer"};
}

namespace {

template <typename Real>
std::string shortestText(Real value)
{
    std::string text = fmt::format("{}", value);
    if (text.find_first_not_of("-0123456789") == std::string::npos)
        text += ".0";
    return text;
}

} // namespace

std::string shortestDecimal(double value) { return shortestText(value); }
std::string shortestDecimal(float value) { return shortestText(value); }

namespace {

PcmBuffer makeBuffer(const AudioFormat& format, double frames)
{
    if (!(frames >= 0) || frames > double(std::numeric_limits<uint32_t>::max()))
        throw AudioConverterError::failedToCreateBuffer();
    auto buffer = PcmBuffer::make(format, uint32_t(frames));
    if (!buffer)
        throw AudioConverterError::failedToCreateBuffer();
    return std::move(*buffer);
}

// The whole file, read piece by piece: the buffer is sized by the frames that are really there, not by the
// length the header claims.
PcmBuffer readWhole(AudioFile& audio)
{
    constexpr uint32_t pieceFrames = 1 << 16;
    const AudioFormat format = audio.processingFormat();
    std::vector<std::vector<float>> channels(format.channelCount);
    uint64_t total = 0;
    PcmBuffer piece = makeBuffer(format, pieceFrames);
    for (;;) {
        audio.read(piece);
        const uint32_t got = piece.frameLength();
        if (got == 0)
            break;
        total += got;
        if (total > std::numeric_limits<uint32_t>::max())
            throw AudioConverterError::failedToCreateBuffer();
        for (uint32_t c = 0; c < format.channelCount; ++c) {
            const float* data = piece.floatChannelData(c);  // the processing format is non-interleaved
            channels[c].insert(channels[c].end(), data, data + got);
        }
    }
    PcmBuffer whole = makeBuffer(format, double(total));
    for (uint32_t c = 0; c < format.channelCount; ++c)
        std::copy(channels[c].begin(), channels[c].end(), whole.floatChannelData(c));
    whole.setFrameLength(uint32_t(total));
    return whole;
}

void appendFirstChannel(const PcmBuffer& buffer, std::vector<float>& into)
{
    const float* data = buffer.floatChannelData(0);
    if (!data || buffer.frameLength() == 0)
        return;
    into.insert(into.end(), data, data + buffer.frameLength());
}

} // namespace

AudioConverter::AudioConverter(std::optional<AudioFormat> targetFormat, bool debug)
    : targetFormat_(targetFormat.value_or(AudioFormat::floatMono(16000))), debug_(debug)
{
}

std::vector<float> AudioConverter::resampleAudioFile(const std::filesystem::path& file) const
{
    AudioFile audio = AudioFile::openForReading(file);
    if (audio.processingFormat() != targetFormat_ && !audio.processingFormat().isConvertible())
        throw AudioConverterError::failedToCreateConverter();
    return resampleBuffer(readWhole(audio));
}

std::vector<float> AudioConverter::resampleBuffer(const PcmBuffer& buffer) const
{
    if (buffer.format() == targetFormat_) {
        std::vector<float> samples;
        appendFirstChannel(buffer, samples);
        return samples;
    }
    return convert(buffer);
}

std::vector<float> AudioConverter::convert(const PcmBuffer& buffer) const
{
    // The output grows with the rate ratio: a rate or channel count no real source has is refused up front.
    if (!buffer.format().isConvertible())
        throw AudioConverterError::failedToCreateConverter();
    if (buffer.format().channelCount > 2)
        return downmixAndInterpolate(buffer);
    auto converter = PcmConverter::make(buffer.format(), targetFormat_);
    if (!converter)
        throw AudioConverterError::failedToCreateConverter();

    const double capacity = std::ceil(targetFormat_.sampleRate / buffer.format().sampleRate * double(buffer.frameLength()));
    PcmBuffer output = makeBuffer(targetFormat_, capacity);
    std::vector<float> result;
    result.reserve(size_t(capacity));

    // The whole buffer is handed over once; the converter holds it only during this call.
    std::shared_ptr<const PcmBuffer> source(std::shared_ptr<void>(), &buffer);
    bool handedOver = false;
    auto input = [&](uint32_t, ConverterInputStatus& status) -> std::shared_ptr<const PcmBuffer> {
        if (handedOver) {
            status = ConverterInputStatus::endOfStream;
            return nullptr;
        }
        handedOver = true;
        status = ConverterInputStatus::haveData;
        return source;
    };
    std::string error;
    auto convertInto = [&](PcmBuffer& out) {
        const ConverterOutputStatus status = converter->convert(out, error, input);
        if (status == ConverterOutputStatus::error)
            throw AudioConverterError::conversionFailed(error.empty() ? std::nullopt : std::optional(error));
        appendFirstChannel(out, result);
        return status;
    };
    convertInto(output);
    PcmBuffer drain = makeBuffer(targetFormat_, 4096);
    while (convertInto(drain) != ConverterOutputStatus::endOfStream) {
    }

    if (debug_)
        logger_.debug(fmt::format("Audio conversion: {} samples → {} samples, ratio: {}", buffer.frameLength(), result.size(),
                                  shortestDecimal(double(result.size()) / double(buffer.frameLength()))));
    return result;
}

std::vector<float> AudioConverter::downmixAndInterpolate(const PcmBuffer& buffer) const
{
    if (!buffer.floatChannelData(0))
        throw AudioConverterError::failedToCreateBuffer();
    const uint32_t n = buffer.frameLength();
    const uint32_t channels = buffer.format().channelCount;
    const float scale = 1.0f / float(channels);
    std::vector<float> mono(n);
    for (uint32_t i = 0; i < n; ++i) {
        float sum = 0;
        for (uint32_t c = 0; c < channels; ++c)
            sum += buffer.sample(c, i);
        mono[i] = scale * sum;
    }
    const double sourceRate = buffer.format().sampleRate;
    if (sourceRate == targetFormat_.sampleRate)
        return mono;

    const double ratio = sourceRate / targetFormat_.sampleRate;
    const auto m = size_t(double(n) / ratio);
    std::vector<float> out(m, 0.0f);
    for (size_t i = 0; i < m; ++i) {
        const double position = ratio * double(i);
        const auto k = size_t(position);
        const auto t = float(position - double(k));
        if (k + 1 < n)
            out[i] = (1 - t) * mono[k] + mono[k + 1] * t;
        else if (k < n)
            out[i] = mono[k];
    }
    if (debug_)
        logger_.debug(fmt::format("Manual resampling: {} channels → mono, {}Hz → {}Hz", channels, shortestDecimal(sourceRate),
                                  shortestDecimal(targetFormat_.sampleRate)));
    return out;
}

} // namespace murmurik
