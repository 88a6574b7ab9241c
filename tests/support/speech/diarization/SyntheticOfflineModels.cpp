/*
 * Builds synthetic offline diarization models and writes their model folders. The filter-bank
 * model turns audio into per-frame voice-presence flags, and the embedding model folds those flags
 * with per-frame weights into one embedding. SyntheticOfflineSet registers these two with the PLDA
 * and segmentation models under names derived from each model file, and logs every load. Each
 * closure shares its run logs with the returned struct through shared pointers, so tests read what
 * predictions recorded. write lays out the folders and a PLDA parameter file whose psi tensor is
 * base64 text of little-endian floats.
 */
#include "support/speech/diarization/SyntheticOfflineModels.h"

#include "platform/coreml/MLModelLoader.h"
#include "support/speech/diarization/StandInFolder.h"
#include "support/speech/diarization/SyntheticVoices.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <cmath>
#include <cstring>
#include <fstream>
#include <stdexcept>

namespace parlane::testing {

using namespace platform;

namespace {

// Standard base64 with '=' padding: every 3 bytes give 4 characters, and a final group of 1 or 2
// bytes is zero-filled and ends in "==" or "=". The 512 bytes of 128 floats make 170 full groups
// plus one group of 2 bytes, giving 684 characters that end in a single '='. Empty input gives an
// empty string.
std::string base64(const std::vector<std::uint8_t>& bytes)
{
    static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::uint32_t group = std::uint32_t(bytes[i]) << 16 |
            (i + 1 < bytes.size() ? std::uint32_t(bytes[i + 1]) << 8 : 0) |
            (i + 2 < bytes.size() ? std::uint32_t(bytes[i + 2]) : 0);
        text += alphabet[group >> 18 & 63];
        text += alphabet[group >> 12 & 63];
        text += i + 1 < bytes.size() ? alphabet[group >> 6 & 63] : '=';
        text += i + 2 < bytes.size() ? alphabet[group & 63] : '=';
    }
    return text;
}

} // namespace

MLModelDescription SyntheticFbankModel::description(const Options& options)
{
    MLModelDescription description;
    // audioWithoutConstraint takes precedence over audio; with neither set, no "audio" input is
    // declared.
    if (options.audioWithoutConstraint)
        description.input("audio", MLFeatureType::multiArray);
    else if (options.audio)
        description.input("audio", *options.audio);
    if (options.featuresOutput)
        description.output("fbank_features", {{1, frames, features}, MLMultiArrayDataType::float32, {}});
    return description;
}

SyntheticFbankModel SyntheticFbankModel::make(Options options)
{
    SyntheticFbankModel result;
    // single answers one input at a time; the batch model below hands each batch item to it, so
    // per-input extents are logged here.
    const auto single = MLModel::make(
        description(options),
        [options, extents = result.inputExtents](const MLFeatureProvider& in, MLPredictionOutputs& out) {
            const auto audio = in.multiArray("audio");
            std::vector<float> samplesIn(static_cast<std::size_t>(audio.count()));
            // extent ends one past the last non-zero sample, and is 0 for silent input, so
            // trailing zero padding is not counted.
            std::int64_t extent = 0;
            for (std::int64_t i = 0; i < audio.count(); ++i) {
                samplesIn[static_cast<std::size_t>(i)] = static_cast<float>(audio.value(i));
                if (samplesIn[static_cast<std::size_t>(i)] != 0)
                    extent = i + 1;
            }
            extents->add(extent);
            const auto fbank = out.multiArray("fbank_features", {1, frames, features}, MLMultiArrayDataType::float32);
            // Without a custom detector, SyntheticVoices' tone detector decides presence.
            const VoicePresence presence = options.presence ? options.presence : [](std::span<const float> run) {
                return SyntheticVoices::presentVoices(run.data(), static_cast<std::int64_t>(run.size()));
            };
            for (std::int64_t f = 0; f < frames; ++f) {
                // Bounds are rounded down: frame 1 spans samples 271 to 542, since 160000/589 is
                // 271 and 320000/589 is 543. Clamping to the input length gives empty spans for
                // late frames when the input is short.
                const auto begin = std::min<std::int64_t>(f * samples / frames, audio.count());
                const auto end = std::min<std::int64_t>((f + 1) * samples / frames, audio.count());
                const auto voices =
                    presence(std::span<const float>(samplesIn).subspan(static_cast<std::size_t>(begin),
                                                                       static_cast<std::size_t>(end - begin)));
                for (std::int64_t v = 0; v < 3; ++v) {
                    const std::int64_t at[] = {0, f, v};
                    // Only features 0 to 2 are written, each set to 1 or 0 for its voice.
                    fbank.setValue(at, voices[static_cast<std::size_t>(v)] ? 1.0 : 0.0);
                }
            }
        });
    // Copies of the batch closure share this counter, so failOnBatch counts batches over the
    // model's whole life; a value of 0 never matches, because the counter is at least 1 when
    // compared.
    auto calls = std::make_shared<std::atomic<int>>(0);
    result.model = MLModel::make(
        single.modelDescription(),
        [single](const MLFeatureProvider&, MLPredictionOutputs&) {
            throw std::logic_error("the filter-bank stand-in answers batches only");
        },
        {},
        [single, options, calls, log = result.batches](const MLBatchProvider& inputs,
                                                       const MLPredictionOptions& predictionOptions) {
            // The batch size is logged before the failure check, so a failing batch still shows up
            // in batches.
            log->add(inputs.count());
            if (++*calls == options.failOnBatch)
                throw std::runtime_error("FBANK stand-in failed on purpose");
            MLBatchProvider results;
            // batchOneShort drops the result for the last input; an empty batch stays empty.
            const auto count = options.batchOneShort && inputs.count() > 0 ? inputs.count() - 1 : inputs.count();
            for (std::size_t i = 0; i < count; ++i) {
                // The chosen index gets an empty provider with no "fbank_features"; an index at or
                // past count is skipped without effect.
                if (options.resultWithoutFeatures == i)
                    results.append(std::make_shared<MLDictionaryFeatureProvider>());
                else
                    results.append(single.prediction(inputs.features(i), predictionOptions));
            }
            return results;
        });
    return result;
}

MLModelDescription SyntheticOfflineEmbeddingModel::description(const Options& options)
{
    MLModelDescription description;
    if (options.featuresInput)
        description.input("fbank_features",
                          {{1, SyntheticFbankModel::frames, SyntheticFbankModel::features},
                           MLMultiArrayDataType::float32,
                           {}});
    if (options.weights)
        description.input("weights", *options.weights);
    if (options.embeddingDeclared)
        description.output("embedding",
                           {{1, 256},
                            options.float16Embedding ? MLMultiArrayDataType::float16 : MLMultiArrayDataType::float32,
                            {}});
    return description;
}

SyntheticOfflineEmbeddingModel SyntheticOfflineEmbeddingModel::make(Options options)
{
    SyntheticOfflineEmbeddingModel result;
    result.model = MLModel::make(
        description(options), [options, log = result.calls](const MLFeatureProvider& in, MLPredictionOutputs& out) {
            if (options.onCall)
                options.onCall();
            const auto fbank = in.multiArray("fbank_features");
            const auto weights = in.multiArray("weights");
            // Without a "weights" input, w is empty, so frames is 0, total stays 0, and every
            // presence stays 0.
            std::vector<float> w(static_cast<std::size_t>(weights ? weights.count() : 0));
            for (std::size_t f = 0; f < w.size(); ++f)
                w[f] = static_cast<float>(weights.value(static_cast<std::int64_t>(f)));
            // Weights are logged before embeddingProduced is checked, so calls that produce no
            // output are still recorded.
            log->add(w);
            if (!options.embeddingProduced)
                return;
            std::array<double, 3> presence{};
            double total = 0;
            // Only frames covered by both the weights and the features are counted.
            const auto frames = std::min<std::int64_t>(static_cast<std::int64_t>(w.size()), fbank.shape()[1]);
            for (std::int64_t f = 0; f < frames; ++f) {
                total += w[static_cast<std::size_t>(f)];
                for (std::int64_t v = 0; v < 3; ++v) {
                    const std::int64_t at[] = {0, f, v};
                    presence[static_cast<std::size_t>(v)] += w[static_cast<std::size_t>(f)] * fbank.value(at);
                }
            }
            // Presence becomes a weighted mean. For example, weights of 1 on frames 0 to 99 and 0
            // elsewhere, with voice 0 present in 50 of those frames, give 0.5 for voice 0. A zero
            // total leaves the sums unscaled.
            if (total > 0)
                for (auto& p : presence)
                    p /= total;
            const auto values = SyntheticVoices::embeddingOf(presence);
            const auto embedding = out.multiArray("embedding", {1, 256},
                                                  options.float16Embedding ? MLMultiArrayDataType::float16
                                                                           : MLMultiArrayDataType::float32);
            for (std::int64_t i = 0; i < 256; ++i)
                embedding.setValue(i, values[static_cast<std::size_t>(i)]);
        });
    return result;
}

const std::vector<std::string>& SyntheticOfflineSet::modelFiles()
{
    static const std::vector<std::string> files{"Segmentation.mlmodelc", "FBank.mlmodelc", "Embedding.mlmodelc",
                                                "PldaRho.mlmodelc"};
    return files;
}

std::string SyntheticOfflineSet::implementationName(const std::string& modelFile)
{
    return "synthetic.offline." + modelFile;
}

SyntheticOfflineSet::SyntheticOfflineSet(Options options)
    : fbank_(SyntheticFbankModel::make(options.fbank)),
      embedding_(SyntheticOfflineEmbeddingModel::make(options.embedding)),
      plda_(SyntheticPldaModel::make(options.plda)),
      segmentation_(SyntheticOfflineSegmentationModel::make(options.segmentation))
{
    // This order must match modelFiles() (segmentation, filter bank, embedding, PLDA); reordering
    // either list would register models under the wrong file names.
    const MLModel byFile[] = {segmentation_.model, fbank_.model, embedding_.model, plda_.model};
    for (std::size_t i = 0; i < modelFiles().size(); ++i) {
        registrations_.push_back(std::make_unique<MLModelRegistry::Registration>(
            implementationName(modelFiles()[i]),
            [model = byFile[i], file = modelFiles()[i], loads = loads_](const nlohmann::json&,
                                                                        const MLModelConfiguration& configuration) {
                loads->add({file, configuration.computeUnits});
                return model.withConfiguration(configuration);
            }));
    }
}

SyntheticOfflineSet::SyntheticOfflineSet() : SyntheticOfflineSet(Options{})
{
}

void SyntheticOfflineSet::write(const std::filesystem::path& folder)
{
    write(folder, WriteOptions{});
}

void SyntheticOfflineSet::write(const std::filesystem::path& folder, const WriteOptions& options)
{
    std::filesystem::create_directories(folder);
    for (const auto& file : modelFiles()) {
        if (options.without == file)
            continue;
        // An unset withoutCompiledData compares unequal to every file, so every folder then keeps
        // its compiled data; a file named by without is not written at all.
        writeStandInFolder(folder, file, implementationName(file), options.withoutCompiledData != file);
    }
    if (options.pldaParameters)
        writePldaParameters(folder / "plda-parameters.json", std::vector<float>(128, 1.0f));
}

void SyntheticOfflineSet::writePldaParameters(const std::filesystem::path& file, const std::vector<float>& psi)
{
    std::vector<std::uint8_t> bytes(psi.size() * 4);
    for (std::size_t i = 0; i < psi.size(); ++i) {
        std::uint32_t bits;
        // memcpy takes the float's bit pattern, and the shifts store it lowest byte first, so the
        // file is little-endian on any host.
        std::memcpy(&bits, &psi[i], 4);
        for (int b = 0; b < 4; ++b)
            bytes[4 * i + static_cast<std::size_t>(b)] = static_cast<std::uint8_t>(bits >> (8 * b));
    }
    const nlohmann::json document{{"tensors", {{"psi", {{"data_base64", base64(bytes)}}}}}};
    // Creating the parent folder here lets the file be written on its own, outside write.
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << document.dump();
}

} // namespace parlane::testing
