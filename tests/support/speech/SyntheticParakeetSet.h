#pragma once
// A synthetic Parakeet model set: four ".mlmodelc" folders that load through the Core ML layer (each names a
// model implementation registered in this process) and a small vocabulary. The models are the synthetic
// recognition models, so a loaded set recognises audio made with SyntheticRecognitionModels::samplesForTokens.

#include "platform/coreml/MLModelRegistry.h"
#include "support/speech/SyntheticRecognitionModels.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace parlane::testing {

class SyntheticParakeetSet {
public:
    struct Options {
        bool vocabulary = true;
        std::string vocabularyJson = defaultVocabulary();
        // A model folder ("Encoder.mlmodelc") written without its "coremldata.bin".
        std::optional<std::string> withoutCompiledData;
        // A model folder not written at all.
        std::optional<std::string> without;

        static Options noVocabulary()
        {
            Options options;
            options.vocabulary = false;
            return options;
        }
        static Options vocabularyText(std::string json)
        {
            Options options;
            options.vocabularyJson = std::move(json);
            return options;
        }
        static Options missingCompiledData(std::string modelFile)
        {
            Options options;
            options.withoutCompiledData = std::move(modelFile);
            return options;
        }
        static Options missingModel(std::string modelFile)
        {
            Options options;
            options.without = std::move(modelFile);
            return options;
        }
    };

    static constexpr const char* repoId = "Orvandel/parakeet-tdt-0.6b-v3-coreml";
    static constexpr const char* repoIdV2 = "Orvandel/parakeet-tdt-0.6b-v2-coreml";
    static const std::vector<std::string>& modelFiles();
    // "synthetic.parakeet.<model file name>"
    static std::string implementationName(const std::string& modelFile);
    static std::string defaultVocabulary();

    // Registers the four implementations for the life of the object.
    explicit SyntheticParakeetSet(SyntheticRecognitionModels::Options options = {});

    // The registered models, with their logs.
    const SyntheticRecognitionModels& models() const { return models_; }

    // Writes the set into `folder` (a repository folder of a local model directory, or of the test hub's root).
    static void write(const std::filesystem::path& folder, const Options& options);
    static void write(const std::filesystem::path& folder) { write(folder, Options{}); }

private:
    SyntheticRecognitionModels models_;
    std::vector<std::unique_ptr<platform::MLModelRegistry::Registration>> registrations_;
};

} // namespace parlane::testing
