#pragma once
// Stand-ins of the offline diarization models, registered in this process and written as
// model folders:
// - "FBank.mlmodelc": input "audio" [1, 1, 160000]; output "fbank_features" f32 [1, 589, 80]
//   whose frame f (samples floor(f * 160000 / 589) ...) holds in features 0-2 the presence (0 or 1)
//   of the three synthetic voices, zeros elsewhere; answers batches itself.
// - "Embedding.mlmodelc": inputs "fbank_features" [1, 589, 80] and "weights" [1, 589]; output
//   "embedding" f32 [1, 256]: each voice's weights-weighted mean presence spread over its own block
//   of the 256 values, scaled to norm 10 (SyntheticVoices::embeddingOf: one voice, one direction).
// - "PldaRho.mlmodelc": SyntheticPldaModel.
// - "Segmentation.mlmodelc": SyntheticOfflineSegmentationModel.
#include "platform/coreml/MLModelDescription.h"
#include "platform/coreml/MLModelRegistry.h"
#include "support/RunLog.h"
#include "support/speech/diarization/SyntheticOfflineSegmentationModel.h"
#include "support/speech/diarization/SyntheticPldaModel.h"

#include <array>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace parlane::testing {

// Which of the three voices sound in a run of samples (by default SyntheticVoices' tone detector).
using VoicePresence = std::function<std::array<bool, 3>(std::span<const float> samples)>;

struct SyntheticFbankModel {
    static constexpr std::int64_t frames = 589;
    static constexpr std::int64_t features = 80;
    static constexpr std::int64_t samples = 160000;

    struct Options {
        VoicePresence presence = {};
        // The "audio" input's constraint; nothing: no "audio" input at all.
        std::optional<platform::MLMultiArrayConstraint> audio =
            platform::MLMultiArrayConstraint{{1, 1, samples}, platform::MLMultiArrayDataType::float32, {}};
        // "audio" declared without an array constraint.
        bool audioWithoutConstraint = false;
        bool featuresOutput = true;
        // A batch answered with one result fewer than its inputs.
        bool batchOneShort = false;
        // The result at this batch index has no "fbank_features".
        std::optional<std::size_t> resultWithoutFeatures = {};
        // The k-th batch (from 1) throws; 0: none does.
        int failOnBatch = 0;
    };

    platform::MLModel model;
    // Inputs per batch call.
    std::shared_ptr<RunLog<std::size_t>> batches = std::make_shared<RunLog<std::size_t>>();
    // Per input, in call order: how far its non-zero samples reach.
    std::shared_ptr<RunLog<std::int64_t>> inputExtents = std::make_shared<RunLog<std::int64_t>>();

    static SyntheticFbankModel make(Options options);
    static platform::MLModelDescription description(const Options& options);
};

struct SyntheticOfflineEmbeddingModel {
    struct Options {
        bool featuresInput = true;
        // The "weights" input's constraint; nothing: no "weights" input.
        std::optional<platform::MLMultiArrayConstraint> weights =
            platform::MLMultiArrayConstraint{{1, SyntheticFbankModel::frames},
                                             platform::MLMultiArrayDataType::float32,
                                             {}};
        bool embeddingDeclared = true;
        // Declared, but never produced.
        bool embeddingProduced = true;
        bool float16Embedding = false;
        // Runs as each call starts.
        std::function<void()> onCall = {};
    };

    platform::MLModel model;
    // The weights of each call.
    std::shared_ptr<RunLog<std::vector<float>>> calls = std::make_shared<RunLog<std::vector<float>>>();

    static SyntheticOfflineEmbeddingModel make(Options options);
    static platform::MLModelDescription description(const Options& options);
};

// The four offline models registered for the life of the object.
class SyntheticOfflineSet {
public:
    struct Options {
        SyntheticFbankModel::Options fbank = {};
        SyntheticOfflineEmbeddingModel::Options embedding = {};
        SyntheticPldaModel::Options plda = {};
        SyntheticOfflineSegmentationModel::Options segmentation = {};
    };
    struct WriteOptions {
        // A model folder ("Segmentation.mlmodelc") written without its "coremldata.bin".
        std::optional<std::string> withoutCompiledData = {};
        std::optional<std::string> without = {};
        bool pldaParameters = true;
    };

    static constexpr const char* repoId = "Orvandel/speaker-diarization-coreml";
    static const std::vector<std::string>& modelFiles();
    // "synthetic.offline.<model file name>"
    static std::string implementationName(const std::string& modelFile);

    SyntheticOfflineSet();
    explicit SyntheticOfflineSet(Options options);

    const SyntheticFbankModel& fbank() const { return fbank_; }
    const SyntheticOfflineEmbeddingModel& embedding() const { return embedding_; }
    const SyntheticPldaModel& plda() const { return plda_; }
    const SyntheticOfflineSegmentationModel& segmentation() const { return segmentation_; }
    // The compute units of every load, model file by model file.
    std::vector<std::pair<std::string, platform::MLComputeUnits>> loads() const { return loads_->runs(); }

    // The four model folders and "plda-parameters.json" (psi: 128 ones) into `folder`: a models
    // directory's "speaker-diarization-coreml", or the hub's repository folder.
    static void write(const std::filesystem::path& folder, const WriteOptions& options);
    static void write(const std::filesystem::path& folder);
    // "plda-parameters.json" holding psi.
    static void writePldaParameters(const std::filesystem::path& file, const std::vector<float>& psi);

private:
    SyntheticFbankModel fbank_;
    SyntheticOfflineEmbeddingModel embedding_;
    SyntheticPldaModel plda_;
    SyntheticOfflineSegmentationModel segmentation_;
    std::shared_ptr<RunLog<std::pair<std::string, platform::MLComputeUnits>>> loads_ =
        std::make_shared<RunLog<std::pair<std::string, platform::MLComputeUnits>>>();
    std::vector<std::unique_ptr<platform::MLModelRegistry::Registration>> registrations_;
};

} // namespace parlane::testing
