/*
 * Converts float32 PCM between sample rates and channel counts. Each step mixes up to 4096 input
 * frames into interleaved scratch, resamples them with soxr (or copies them when the rates match)
 * and copies the result into the output buffer's layout. convert pulls input blocks from a
 * callback, keeps the current one in pending_ with a read offset across calls, drains soxr's tail
 * once the input ends and reports what happened. reset clears that state so a new stream can
 * start.
 */
#include "platform/audio/PcmConverter.h"

#include <soxr.h>

#include <algorithm>

namespace parlane::platform {

namespace {
// Frames mixed and resampled per step: small enough to stay in cache.
constexpr uint32_t stepFrames = 4096;
} // namespace

std::unique_ptr<PcmConverter> PcmConverter::make(const AudioFormat& from, const AudioFormat& to)
{
    if (!from.isConvertible() || !to.isConvertible() || from.commonFormat != SampleFormat::float32 ||
        to.commonFormat != SampleFormat::float32)
        return nullptr;
    // Channel counts may change only to or from mono: 2 to 1 and 1 to 2 are accepted, 2 to 6 is
    // refused.
    if (from.channelCount != to.channelCount && from.channelCount != 1 && to.channelCount != 1)
        return nullptr;
    std::unique_ptr<PcmConverter> converter(new PcmConverter(from, to));
    // soxr is made only when the rates differ, with the output channel count, because mixing
    // happens before resampling.
    if (from.sampleRate != to.sampleRate) {
        soxr_error_t error = nullptr;
        const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
        const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
        // Resamples on the calling thread alone.
        const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
        converter->soxr_ =
            soxr_create(from.sampleRate, to.sampleRate, to.channelCount, &error, &io, &quality, &runtime);
        if (error || !converter->soxr_)
            return nullptr;
    }
    return converter;
}

PcmConverter::PcmConverter(const AudioFormat& from, const AudioFormat& to) : from_(from), to_(to)
{
    // Both scratch buffers hold one step of interleaved output channels, which bounds the frames
    // mix and process may write.
    mixed_.resize(size_t(stepFrames) * to.channelCount);
    out_.resize(size_t(stepFrames) * to.channelCount);
}

PcmConverter::~PcmConverter()
{
    if (soxr_)
        soxr_delete(soxr_);
}

void PcmConverter::reset()
{
    if (soxr_)
        soxr_clear(soxr_);
    // Clearing pending_ and the end flags lets convert pull input afresh for a new stream.
    pending_.reset();
    pendingOffset_ = 0;
    inputEnded_ = false;
    flushed_ = false;
}

void PcmConverter::mix(const PcmBuffer& buffer, uint32_t first, uint32_t frames, float* out) const
{
    const uint32_t inChannels = from_.channelCount;
    const uint32_t outChannels = to_.channelCount;
    if (outChannels == 1 && inChannels > 1) {
        // Downmixing averages the channels, e.g. stereo 0.5 and 0.3 give 0.4.
        const float scale = 1.0f / float(inChannels);
        // The common layouts read their planes directly; sample() serves the rest.
        if (buffer.format().interleaved) {
            const float* in = buffer.floatChannelData(0) + size_t(first) * inChannels;
            for (uint32_t i = 0; i < frames; ++i) {
                float sum = 0;
                for (uint32_t c = 0; c < inChannels; ++c)
                    sum += in[size_t(i) * inChannels + c];
                out[i] = sum * scale;
            }
            return;
        }
        for (uint32_t i = 0; i < frames; ++i) {
            float sum = 0;
            for (uint32_t c = 0; c < inChannels; ++c)
                sum += buffer.sample(c, first + i);
            out[i] = sum * scale;
        }
        return;
    }
    // Same channel counts copy channel c to c; mono input is copied into every output channel.
    for (uint32_t i = 0; i < frames; ++i)
        for (uint32_t c = 0; c < outChannels; ++c)
            out[size_t(i) * outChannels + c] = buffer.sample(inChannels == 1 ? 0 : c, first + i);
}

size_t PcmConverter::process(const float* in, size_t inFrames, size_t& consumed, float* out, size_t outFrames)
{
    // Equal rates: frames are copied as they are, as many as both sides hold.
    if (!soxr_) {
        const size_t n = std::min(inFrames, outFrames);
        std::copy_n(in, n * to_.channelCount, out);
        consumed = n;
        return n;
    }
    size_t done = 0;
    // A soxr failure reports 0 frames made; convert then reads the error from soxr.
    if (soxr_process(soxr_, in, inFrames, &consumed, out, outFrames, &done))
        return 0;
    return done;
}

void PcmConverter::copyOut(const float* interleaved, size_t frames, PcmBuffer& output, uint32_t at) const
{
    const uint32_t channels = to_.channelCount;
    // Mono or interleaved output takes the frames in one copy; otherwise they are scattered over
    // the planes.
    if (channels == 1 || output.format().interleaved) {
        std::copy_n(interleaved, frames * channels, output.floatChannelData(0) + size_t(at) * channels);
        return;
    }
    for (uint32_t c = 0; c < channels; ++c) {
        float* plane = output.floatChannelData(c) + at;
        for (size_t i = 0; i < frames; ++i)
            plane[i] = interleaved[i * channels + c];
    }
}

ConverterOutputStatus PcmConverter::convert(PcmBuffer& output, std::string& errorText, const InputBlock& input)
{
    // Emptied first, so an early error leaves no frames in the output.
    output.setFrameLength(0);
    // The whole format must match, including layout and sample type, because copyOut writes in
    // that layout.
    if (output.format() != to_) {
        errorText = "The output buffer's format is not the converter's output format";
        return ConverterOutputStatus::error;
    }
    const uint32_t capacity = output.frameCapacity();
    uint32_t written = 0;
    while (written < capacity) {
        // Each step stays within stepFrames, the size of out_.
        const size_t room = std::min(capacity - written, stepFrames);
        if (pending_ && pendingOffset_ < pending_->frameLength()) {
            // At most one step of input, the size of mixed_.
            const uint32_t frames = std::min(pending_->frameLength() - pendingOffset_, stepFrames);
            mix(*pending_, pendingOffset_, frames, mixed_.data());
            size_t consumed = 0;
            const size_t made = process(mixed_.data(), frames, consumed, out_.data(), room);
            // A step that neither takes input nor makes output would loop forever, so it is an
            // error.
            if (consumed == 0 && made == 0) {
                errorText = soxr_ && soxr_error(soxr_) ? soxr_error(soxr_) : "The resampler made no progress";
                return ConverterOutputStatus::error;
            }
            copyOut(out_.data(), made, output, written);
            written += uint32_t(made);
            output.setFrameLength(written);
            // soxr may take fewer frames than were mixed; the rest are mixed again at the next
            // step.
            pendingOffset_ += uint32_t(consumed);
            continue;
        }
        pending_.reset();
        // endOfStream can come back with frames already written; the output's frame length tells
        // how many.
        if (inputEnded_) {
            if (!soxr_ || flushed_)
                return ConverterOutputStatus::endOfStream;
            size_t made = 0;
            // Null input asks soxr for the frames it still holds; once it gives none, the stream
            // has ended.
            if (soxr_process(soxr_, nullptr, 0, nullptr, out_.data(), room, &made)) {
                errorText = soxr_error(soxr_);
                return ConverterOutputStatus::error;
            }
            if (made == 0) {
                flushed_ = true;
                return ConverterOutputStatus::endOfStream;
            }
            copyOut(out_.data(), made, output, written);
            written += uint32_t(made);
            output.setFrameLength(written);
            continue;
        }
        ConverterInputStatus status = ConverterInputStatus::noDataNow;
        // Input frames that fill the remaining room at the rate ratio, plus one: 4096 frames left
        // from 48000 to 16000 Hz ask for 12289.
        auto next = input(uint32_t(double(capacity - written) * from_.sampleRate / to_.sampleRate) + 1, status);
        if (status == ConverterInputStatus::endOfStream) {
            inputEnded_ = true;
            // Loops back so the flush branch drains soxr.
            continue;
        }
        // The caller gets the frames written so far and calls again when input arrives; pending_
        // is already empty.
        if (status == ConverterInputStatus::noDataNow || !next || next->frameLength() == 0)
            return ConverterOutputStatus::inputRanDry;
        if (next->format().sampleRate != from_.sampleRate || next->format().channelCount != from_.channelCount) {
            errorText = "The input buffer's format is not the converter's input format";
            return ConverterOutputStatus::error;
        }
        pending_ = std::move(next);
        pendingOffset_ = 0;
    }
    // Reached only when the output is full.
    return ConverterOutputStatus::haveData;
}

} // namespace parlane::platform
