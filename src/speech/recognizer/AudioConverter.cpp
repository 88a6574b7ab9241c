/*
 * Converts a decoded audio file or a PCM buffer into one vector of mono float samples in the
 * converter's target format, throwing AudioConverterError on failure. A source already in that
 * format has its first channel copied out. One or two channels go through the platform
 * PcmConverter, which pulls input through a callback and pushes output buffers that are appended
 * to the result. More than two channels are averaged frame by frame and then linearly interpolated
 * to the target rate. shortestDecimal only formats the numbers in the debug log lines.
 */
#include "speech/recognizer/AudioConverter.h"

#include "platform/audio/AudioFile.h"
#include "platform/audio/PcmConverter.h"

#include <fmt/format.h>
#include <sys/mman.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>

namespace murmurik {

using namespace parlane::platform;

AudioConverterError AudioConverterError::conversionFailed(const std::optional<std::string>& underlying)
{
    // With no underlying text the message ends in "Unknown error".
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
    // fmt prints the shortest text that reads back to the same value; only text of digits and a
    // minus sign gets ".0", so 48000 becomes "48000.0" while "0.5" is left as it is.
    if (text.find_first_not_of("-0123456789") == std::string::npos)
        text += ".0";
    return text;
}

} // namespace

std::string shortestDecimal(double value)
{
    return shortestText(value);
}
std::string shortestDecimal(float value)
{
    return shortestText(value);
}

namespace {

PcmBuffer makeBuffer(const AudioFormat& format, double frames)
{
    // The negated test also catches NaN, and the range check comes before the narrowing to
    // uint32_t. A null result from PcmBuffer::make throws the same error.
    if (!(frames >= 0) || frames > double(std::numeric_limits<uint32_t>::max()))
        throw AudioConverterError::failedToCreateBuffer();
    auto buffer = PcmBuffer::make(format, uint32_t(frames));
    if (!buffer)
        throw AudioConverterError::failedToCreateBuffer();
    return std::move(*buffer);
}

// A long file's result is hundreds of megabytes written once, front to back: in large pages it faults in a few
// hundred times instead of some fifty thousand, and each fault costs far more than the zeroing it does. A hint
// only; the kernel may not follow it.
void adviseLargePages(std::vector<float>& samples)
{
    constexpr std::uintptr_t page = 4096;
    constexpr size_t worthIt = size_t(8) << 20;
    if (samples.capacity() * sizeof(float) < worthIt)
        return;
    // madvise needs page-aligned bounds, so the start is rounded up and the end rounded down to
    // 4096 bytes; with data at 0x1010 the advised range starts at 0x2000.
    const auto first = (reinterpret_cast<std::uintptr_t>(samples.data()) + page - 1) & ~(page - 1);
    const auto end = reinterpret_cast<std::uintptr_t>(samples.data() + samples.capacity()) & ~(page - 1);
    if (end > first)
        ::madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
}

void appendFirstChannel(const PcmBuffer& buffer, std::vector<float>& into)
{
    // Only channel 0 is taken; a buffer with no data or no frames appends nothing.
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
    const AudioFormat format = audio.processingFormat();
    // The refusal comes before any frame is read, and only when a conversion would be needed.
    if (format != targetFormat_ && !format.isConvertible())
        throw AudioConverterError::failedToCreateConverter();

    // The source is read and converted block by block straight into the result, so only the result is held whole.
    // The header's length only sizes the result up front (a frame takes at least a byte, which bounds a lying
    // header); the frames really there decide.
    std::error_code sizeError;
    const auto fileBytes = std::filesystem::file_size(file, sizeError);
    // For example, a header claiming 10^9 frames in a 1 MB file gives 10^6. A negative length
    // counts as 0, and so does a file size that cannot be read. The reserve then scales by the
    // rate ratio, so 48000 claimed frames at 48 kHz reserve 16001 floats for 16 kHz.
    const double claimedFrames =
        double(std::min<uint64_t>(uint64_t(std::max<int64_t>(audio.length(), 0)), sizeError ? 0 : fileBytes));
    std::vector<float> result;
    result.reserve(size_t(std::ceil(targetFormat_.sampleRate / format.sampleRate * claimedFrames)) + 1);
    adviseLargePages(result);

    constexpr uint32_t blockFrames = 1 << 16;
    // The converter road reads frames interleaved, as the file holds them: the converter then mixes them straight
    // from the block instead of fetching each sample of each plane.
    const bool toConverter = format != targetFormat_ && format.channelCount <= 2;
    AudioFormat blockFormat = format;
    blockFormat.interleaved = toConverter;
    auto block = std::make_shared<PcmBuffer>(makeBuffer(blockFormat, blockFrames));
    uint64_t total = 0;
    // total counts frames over every read and throws once it passes the uint32_t range; a return
    // of 0 means the file is used up.
    auto readBlock = [&] {
        audio.read(*block);
        total += block->frameLength();
        if (total > std::numeric_limits<uint32_t>::max())
            throw AudioConverterError::failedToCreateBuffer();
        return block->frameLength();
    };

    if (format == targetFormat_) {
        while (readBlock() > 0)
            appendFirstChannel(*block, result);
        return result;
    }
    // With more than two channels, every block is averaged into mono at the source rate, and the
    // whole array is interpolated once at the end.
    if (format.channelCount > 2) {
        std::vector<float> mono;
        mono.reserve(size_t(claimedFrames));
        adviseLargePages(mono);
        while (readBlock() > 0)
            downmixInto(*block, mono);
        return interpolate(mono, format);
    }

    auto converter = PcmConverter::make(blockFormat, targetFormat_);
    if (!converter)
        throw AudioConverterError::failedToCreateConverter();
    // ended stays set, so a converter that asks again after the end gets endOfStream without
    // another read of the file.
    bool ended = false;
    auto input = [&](uint32_t, ConverterInputStatus& status) -> std::shared_ptr<const PcmBuffer> {
        // The converter asks again only once it has used up the block, so the one block is refilled.
        if (ended || readBlock() == 0) {
            ended = true;
            status = ConverterInputStatus::endOfStream;
            return nullptr;
        }
        status = ConverterInputStatus::haveData;
        return block;
    };
    PcmBuffer output = makeBuffer(targetFormat_, blockFrames);
    std::string error;
    // Output is appended even on the endOfStream pass, since the last call can still fill frames.
    for (;;) {
        const ConverterOutputStatus status = converter->convert(output, error, input);
        if (status == ConverterOutputStatus::error)
            throw AudioConverterError::conversionFailed(error.empty() ? std::nullopt : std::optional(error));
        appendFirstChannel(output, result);
        if (status == ConverterOutputStatus::endOfStream)
            break;
    }
    if (debug_)
        logger_.debug(fmt::format("Audio conversion: {} samples → {} samples, ratio: {}", total, result.size(),
                                  shortestDecimal(double(result.size()) / double(total))));
    return result;
}

std::vector<float> AudioConverter::resampleBuffer(const PcmBuffer& buffer) const
{
    // A buffer in the target format has channel 0 copied and skips the converter.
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
    // Buffers with more than two channels take the averaging path rather than the platform
    // converter.
    if (buffer.format().channelCount > 2)
        return downmixAndInterpolate(buffer);
    auto converter = PcmConverter::make(buffer.format(), targetFormat_);
    if (!converter)
        throw AudioConverterError::failedToCreateConverter();

    // The output is sized for the whole buffer at once: 1000 frames at 44100 Hz to 16 kHz gives
    // ceil(362.8) = 363.
    const double capacity =
        std::ceil(targetFormat_.sampleRate / buffer.format().sampleRate * double(buffer.frameLength()));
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
    // The first call fills the full-size output. Smaller 4096-frame buffers then collect whatever
    // the converter still holds, until it reports endOfStream.
    convertInto(output);
    PcmBuffer drain = makeBuffer(targetFormat_, 4096);
    while (convertInto(drain) != ConverterOutputStatus::endOfStream) {}

    if (debug_)
        logger_.debug(fmt::format("Audio conversion: {} samples → {} samples, ratio: {}", buffer.frameLength(),
                                  result.size(),
                                  shortestDecimal(double(result.size()) / double(buffer.frameLength()))));
    return result;
}

void AudioConverter::downmixInto(const PcmBuffer& buffer, std::vector<float>& mono)
{
    // Only channel 0's pointer is checked before sample() reads every channel.
    if (!buffer.floatChannelData(0))
        throw AudioConverterError::failedToCreateBuffer();
    const uint32_t n = buffer.frameLength();
    const uint32_t channels = buffer.format().channelCount;
    // Each output frame is the mean of its channels: six channels of 0.5 give 0.5.
    const float scale = 1.0f / float(channels);
    for (uint32_t i = 0; i < n; ++i) {
        float sum = 0;
        for (uint32_t c = 0; c < channels; ++c)
            sum += buffer.sample(c, i);
        mono.push_back(scale * sum);
    }
}

std::vector<float> AudioConverter::downmixAndInterpolate(const PcmBuffer& buffer) const
{
    std::vector<float> mono;
    mono.reserve(buffer.frameLength());
    downmixInto(buffer, mono);
    return interpolate(mono, buffer.format());
}

// mono is taken by value, so an unchanged rate returns it without a copy.
std::vector<float> AudioConverter::interpolate(std::vector<float> mono, const AudioFormat& source) const
{
    const double sourceRate = source.sampleRate;
    if (sourceRate == targetFormat_.sampleRate)
        return mono;

    const size_t n = mono.size();
    const double ratio = sourceRate / targetFormat_.sampleRate;
    // The output length is floor(n / ratio). For 48000 samples from 48 kHz to 16 kHz the ratio is
    // 3, which gives 16000 outputs at positions 0, 3, 6 and so on.
    const auto m = size_t(double(n) / ratio);
    std::vector<float> out(m, 0.0f);
    for (size_t i = 0; i < m; ++i) {
        const double position = ratio * double(i);
        const auto k = size_t(position);
        const auto t = float(position - double(k));
        // The last position has no right neighbour and takes mono[k] alone; positions past the end
        // keep their zero.
        if (k + 1 < n)
            out[i] = (1 - t) * mono[k] + mono[k + 1] * t;
        else if (k < n)
            out[i] = mono[k];
    }
    if (debug_)
        logger_.debug(fmt::format("Manual resampling: {} channels → mono, {}Hz → {}Hz", source.channelCount,
                                  shortestDecimal(sourceRate), shortestDecimal(targetFormat_.sampleRate)));
    return out;
}

} // namespace murmurik
