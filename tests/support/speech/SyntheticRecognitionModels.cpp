/*
 * Builds a synthetic preprocessor and encoder on top of the synthetic TDT decoder and joint, so
 * that a token id written into the audio as a level comes out of the whole pipeline unchanged. The
 * preprocessor samples one level per 1,280-sample block into "mel". The encoder scales each level
 * back to an id and writes it as frame f's first value in a [1, 1024, frames] output. The joint
 * script then echoes that id, or the blank answer for silence. All four models add to one
 * busy-time counter, and the preprocessor records each call in a shared log.
 */
#include "support/speech/SyntheticRecognitionModels.h"

#include <cmath>
#include <stdexcept>

namespace parlane::testing {

using namespace parlane::platform;

namespace {

MLMultiArrayConstraint flexible(MLMultiArray::Shape shape, MLMultiArrayDataType type)
{
    return {std::move(shape), type, {}};
}

// Rounds up, so a trailing partial block still gets a frame: 2,561 samples give (2561 + 1279) /
// 1280 = 3 frames.
std::int64_t frameCount(std::int64_t samples)
{
    return (samples + SyntheticRecognitionModels::blockSamples - 1) / SyntheticRecognitionModels::blockSamples;
}

// The level at the first sample of each block. Reading one sample (not the block's mean) keeps a
// frame's token tied to the block its first sample falls in, also in windows that start between blocks.
std::vector<float> blockLevels(const MLMultiArray& audio)
{
    // Only the last dimension counts, so frame f's first sample is read at offset f * 1280 of the
    // [1, samples] data; the last frame's offset stays below samples because of the rounding up.
    const auto samples = audio.shape().back();
    std::vector<float> levels(static_cast<std::size_t>(frameCount(samples)));
    const float* data = audio.floatData();
    for (std::size_t f = 0; f < levels.size(); ++f)
        levels[f] = data[static_cast<std::int64_t>(f) * SyntheticRecognitionModels::blockSamples];
    return levels;
}

} // namespace

SyntheticRecognitionModels SyntheticRecognitionModels::make(Options options)
{
    SyntheticRecognitionModels models;
    // The joint receives the encoder's token id as its frame value. Code 0 (silence) maps to the
    // blank answer, and any other code is echoed back as the token; the label is ignored, and the
    // duration index is always 1.
    models.tdt = SyntheticTdtModels::make([options](std::int64_t code, int) {
        if (code == 0)
            return JointAnswer{options.blankAnswer, options.probability, 1};
        return JointAnswer{static_cast<int>(code), options.probability, 1};
    });
    // The preprocessor and encoder share the TDT models' counter, so busyNanoseconds covers all
    // four models.
    const auto busy = models.tdt.busyNanoseconds;
    auto preprocessorDescription = MLModelDescription{}
                                       .input("audio_signal", flexible({1, 0}, MLMultiArrayDataType::float32))
                                       .input("audio_length", flexible({1}, MLMultiArrayDataType::int32))
                                       .output("mel", flexible({1, 0}, MLMultiArrayDataType::float32))
                                       .output("mel_length", flexible({1}, MLMultiArrayDataType::int32));
    models.preprocessor = MLModel::make(
        preprocessorDescription,
        [log = models.preprocessorLog, busy](const MLFeatureProvider& in, MLPredictionOutputs& out) {
            const BusyTimer timer(*busy);
            const auto audio = in.multiArray("audio_signal");
            // The log keeps the storage address of "audio_signal", so a test can compare which
            // array held the samples window by window.
            const auto length = static_cast<std::int64_t>(in.multiArray("audio_length").value(0));
            log->add({audio.shape().back(), length, audio.dataPointer()});
            const auto levels = blockLevels(audio);
            // "mel" holds one value per block, while "mel_length" passes "audio_length" through
            // unchanged instead of giving the frame count.
            auto mel = out.multiArray("mel", {1, std::ssize(levels)}, MLMultiArrayDataType::float32);
            std::copy(levels.begin(), levels.end(), mel.floatData());
            out.multiArray("mel_length", {1}, MLMultiArrayDataType::int32).setValue(0, static_cast<double>(length));
        });

    auto encoderDescription = MLModelDescription{}
                                  .output(options.encoderOutput, flexible({1, 1024, 0}, MLMultiArrayDataType::float32))
                                  .output("encoder_length", flexible({1}, MLMultiArrayDataType::int32));
    // Inputs are declared as plain multi-arrays, so Options can swap the default "mel" pair for
    // the preprocessor's own input names.
    for (const auto& name : options.encoderInputs)
        encoderDescription.input(name, MLFeatureType::multiArray);
    models.encoder = MLModel::make(
        encoderDescription,
        [output = options.encoderOutput, failing = options.failingToken, onEncode = options.onEncode,
         busy](const MLFeatureProvider& in, MLPredictionOutputs& out) {
            if (onEncode)
                onEncode();
            const BusyTimer timer(*busy);
            // Without "mel" (an encoder that declares the raw audio) it reads the blocks itself.
            std::vector<float> levels;
            // A "mel" input is used when present. Otherwise the encoder samples "audio_signal"
            // exactly as the preprocessor does, so both paths yield the same ids.
            if (const auto mel = in.multiArray("mel"))
                levels.assign(mel.floatData(), mel.floatData() + mel.count());
            else
                levels = blockLevels(in.multiArray("audio_signal"));
            const auto frames = std::ssize(levels);
            auto encoded = out.multiArray(output, {1, 1024, frames}, MLMultiArrayDataType::float32);
            float* data = encoded.floatData();
            const float* level = levels.data();
            for (std::int64_t f = 0; f < frames; ++f) {
                // Example: a block at level 3 / 16384 gives round(3) = 3, and rounding absorbs the
                // float error of the scaling. Only the first `frames` elements are written, so the
                // other hidden values keep whatever out.multiArray gave them.
                data[f] = std::round(level[f] / levelStep);
                // The check runs on each frame as soon as it is written, so a window fails at the
                // first frame that holds failingToken.
                if (failing != 0 && data[f] == static_cast<float>(failing))
                    throw std::runtime_error("synthetic encoder refused token " + std::to_string(failing));
            }
            out.multiArray("encoder_length", {1}, MLMultiArrayDataType::int32).setValue(0, static_cast<double>(frames));
        });
    return models;
}

murmurik::Vocabulary SyntheticRecognitionModels::vocabulary()
{
    murmurik::Vocabulary vocabulary{{1, "\u2581hello"}, {2, "\u2581world"}, {3, "s"}};
    // Ids 4 to 999 get pieces, so any id below 1000 that a test encodes decodes to text; id 0 has
    // no entry.
    for (int id = 4; id < 1000; ++id)
        vocabulary.emplace(id, "\u2581w" + std::to_string(id));
    return vocabulary;
}

murmurik::AsrModels SyntheticRecognitionModels::asrModels(murmurik::AsrModelVersion version) const
{
    murmurik::AsrModels models;
    models.encoder = encoder;
    models.preprocessor = preprocessor;
    models.decoder = tdt.decoder;
    models.joint = tdt.joint;
    // Uses the built-in vocabulary, not one read from a file.
    models.vocabulary = vocabulary();
    models.version = version;
    return models;
}

std::vector<float> SyntheticRecognitionModels::samplesForTokens(const std::vector<int>& blockTokens)
{
    std::vector<float> samples;
    samples.reserve(blockTokens.size() * blockSamples);
    for (const int token : blockTokens)
        samples.insert(samples.end(), blockSamples, static_cast<float>(token) * levelStep);
    return samples;
}

} // namespace parlane::testing
