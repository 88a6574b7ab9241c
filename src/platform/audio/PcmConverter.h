#pragma once

#include "platform/audio/AudioFormat.h"
#include "platform/audio/PcmBuffer.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

typedef struct soxr* soxr_t;

namespace parlane::platform {

// What an input block answers when the converter asks for more frames.
enum class ConverterInputStatus {
    haveData,    // here is a buffer
    noDataNow,   // nothing yet; the stream goes on (resampling state is kept)
    endOfStream, // nothing more will come
};

enum class ConverterOutputStatus {
    haveData,    // the output buffer was filled
    inputRanDry, // the input block had nothing for now
    endOfStream, // the input ended and everything has been put out
    error,
};

// Converts float PCM between sample rates and channel layouts, keeping its resampling
// state from one call to the next. Channels go to mono by averaging them, from mono by
// repeating it; an equal count passes through. Rates are converted with libsoxr.
class PcmConverter {
public:
    // Called whenever the converter needs frames; the buffer handed over is shared so that
    // the converter can hold on to what it has not consumed yet. The block is called again
    // only once the previous buffer is used up, so a caller may refill one buffer each time.
    using InputBlock =
        std::function<std::shared_ptr<const PcmBuffer>(uint32_t framesWanted, ConverterInputStatus& status)>;

    // None when no conversion exists between the two formats, or either is not convertible.
    static std::unique_ptr<PcmConverter> make(const AudioFormat& from, const AudioFormat& to);
    ~PcmConverter();

    const AudioFormat& inputFormat() const { return from_; }
    const AudioFormat& outputFormat() const { return to_; }

    // Fills `output` (its frame length is set to what was written) from frames the input
    // block supplies. On `error`, `errorText` tells why.
    ConverterOutputStatus convert(PcmBuffer& output, std::string& errorText, const InputBlock& input);
    // Forgets buffered input and resampling state, ready for a new stream.
    void reset();

private:
    PcmConverter(const AudioFormat& from, const AudioFormat& to);
    // Mixes `frames` frames of `buffer` from `first` on into interleaved output channels.
    void mix(const PcmBuffer& buffer, uint32_t first, uint32_t frames, float* out) const;
    // Moves frames from the pending input into the output; returns frames written.
    size_t process(const float* in, size_t inFrames, size_t& consumed, float* out, size_t outFrames);
    void copyOut(const float* interleaved, size_t frames, PcmBuffer& output, uint32_t at) const;

    AudioFormat from_;
    AudioFormat to_;
    soxr_t soxr_ = nullptr; // none when the rates are equal
    // Input handed over but not consumed yet, and how far it has been read.
    std::shared_ptr<const PcmBuffer> pending_;
    uint32_t pendingOffset_ = 0;
    bool inputEnded_ = false;
    bool flushed_ = false;
    std::vector<float> mixed_;
    std::vector<float> out_;
};

} // namespace parlane::platform
