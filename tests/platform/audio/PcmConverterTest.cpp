/*
 * Tests PcmConverter turning a 48 kHz stereo tone into 16 kHz float mono. The converter pulls
 * input through a callback that returns a buffer and sets its status. A whole buffer followed by
 * endOfStream drains fully. Pieces handed with noDataNow carry the resampler's state from call to
 * call and match a single conversion. Channel layouts and sample formats are tested for refusal or
 * acceptance.
 */
#include "platform/audio/PcmConverter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace parlane::platform;

namespace {

// A 48 kHz stereo tone: left and right differ by a constant so that the mono mix is known.
std::shared_ptr<PcmBuffer> stereoTone(uint32_t frames, uint32_t offset = 0)
{
    // Left is the tone plus 0.25 and right the tone minus 0.25, so their average is the tone
    // alone. The offset continues the phase, so consecutive pieces join without a break.
    auto buffer = PcmBuffer::make({48000, 2, SampleFormat::float32, false}, frames);
    for (uint32_t i = 0; i < frames; ++i) {
        const float tone = 0.5f * std::sin(2 * std::numbers::pi_v<float> * 440.0f * float(offset + i) / 48000.0f);
        buffer->floatChannelData(0)[i] = tone + 0.25f;
        buffer->floatChannelData(1)[i] = tone - 0.25f;
    }
    buffer->setFrameLength(frames);
    return std::make_shared<PcmBuffer>(std::move(*buffer));
}

float expectedMono(size_t i)
{
    // The same 440 Hz tone sampled at 16 kHz: what averaging and resampling should give at output
    // index i.
    return 0.5f * std::sin(2 * std::numbers::pi_v<float> * 440.0f * float(i) / 16000.0f);
}

} // namespace

TEST(PcmConverter, ResamplesAndAveragesAWholeBufferThenDrains)
{
    const AudioFormat target = AudioFormat::floatMono(16000);
    auto converter = PcmConverter::make({48000, 2, SampleFormat::float32, false}, target);
    ASSERT_TRUE(converter);
    auto source = stereoTone(48000);
    bool handed = false;
    // The first call hands the whole source with haveData. Every later call returns null with
    // endOfStream, which makes the converter drain what it still holds.
    auto block = [&](uint32_t, ConverterInputStatus& status) -> std::shared_ptr<const PcmBuffer> {
        status = handed ? ConverterInputStatus::endOfStream : ConverterInputStatus::haveData;
        if (handed)
            return nullptr;
        handed = true;
        return source;
    };
    std::vector<float> result;
    std::string error;
    auto out = PcmBuffer::make(target, 4096);
    ConverterOutputStatus status;
    // Each convert fills at most 4096 frames. Calls repeat until endOfStream, and every call's
    // output is appended.
    do {
        status = converter->convert(*out, error, block);
        ASSERT_NE(status, ConverterOutputStatus::error) << error;
        auto samples = out->firstChannel();
        result.insert(result.end(), samples.begin(), samples.end());
    } while (status != ConverterOutputStatus::endOfStream);
    // 48000 frames at 48 kHz is one second, so about 16000 frames at 16 kHz, within 2.
    EXPECT_NEAR(double(result.size()), 16000.0, 2.0);
    // The first and last 1000 samples are skipped, where the resampler's delay and edges differ
    // from the ideal tone. Every 37th sample in between is checked.
    for (size_t i = 1000; i < 15000; i += 37)
        ASSERT_NEAR(result[i], expectedMono(i), 2e-3) << i;
}

TEST(PcmConverter, KeepsItsStateAcrossPiecesOfAStream)
{
    // Tap-sized pieces, never an end of stream: the output continues as if converted in one go.
    const AudioFormat target = AudioFormat::floatMono(16000);
    auto streamed = PcmConverter::make({48000, 2, SampleFormat::float32, false}, target);
    auto whole = PcmConverter::make({48000, 2, SampleFormat::float32, false}, target);
    auto convertOnce = [&](PcmConverter& converter, std::shared_ptr<PcmBuffer> buffer, uint32_t capacity,
                           std::vector<float>& into) {
        bool handed = false;
        std::string error;
        auto out = PcmBuffer::make(target, capacity);
        auto status =
            converter.convert(*out, error, [&](uint32_t, ConverterInputStatus& s) -> std::shared_ptr<const PcmBuffer> {
                // noDataNow rather than endOfStream, so the converter keeps its tail for the next
                // piece instead of flushing it.
                s = handed ? ConverterInputStatus::noDataNow : ConverterInputStatus::haveData;
                handed = true;
                return s == ConverterInputStatus::haveData ? buffer : nullptr;
            });
        ASSERT_NE(status, ConverterOutputStatus::error) << error;
        auto samples = out->firstChannel();
        into.insert(into.end(), samples.begin(), samples.end());
    };
    std::vector<float> pieces, reference;
    for (uint32_t piece = 0; piece < 12; ++piece)
        convertOnce(*streamed, stereoTone(4096, piece * 4096), 16000 * 4096 / 48000 + 1, pieces);
    convertOnce(*whole, stereoTone(12 * 4096), 12 * 4096, reference);
    // 12 * 4096 = 49152 input frames make 16384 output frames. The pieces must come within 1024 of
    // that.
    EXPECT_GT(pieces.size(), 16384u - 1024) << "only the resampler's delay (tens of milliseconds) is held back";
    ASSERT_LE(pieces.size(), reference.size());
    // The streamed output must be a prefix of the single conversion, sample for sample.
    for (size_t i = 0; i < pieces.size(); ++i)
        ASSERT_NEAR(pieces[i], reference[i], 1e-5f) << i;
}

TEST(PcmConverter, RefusesChannelLayoutsItCannotMap)
{
    // Three channels cannot be mapped to stereo.
    EXPECT_FALSE(
        PcmConverter::make({48000, 3, SampleFormat::float32, false}, {48000, 2, SampleFormat::float32, false}));
    // int16 input is refused.
    EXPECT_FALSE(PcmConverter::make({48000, 2, SampleFormat::int16, false}, AudioFormat::floatMono(16000)));
    // Six interleaved channels down to mono are accepted.
    EXPECT_TRUE(PcmConverter::make({48000, 6, SampleFormat::float32, true}, AudioFormat::floatMono(48000)));
    // Mono up to stereo, with a change of rate, is accepted.
    EXPECT_TRUE(PcmConverter::make(AudioFormat::floatMono(16000), {44100, 2, SampleFormat::float32, true}));
}
