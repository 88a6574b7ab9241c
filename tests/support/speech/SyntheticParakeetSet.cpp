/*
 * Builds a synthetic Parakeet model set both in the process and on disk. Constructing the object
 * makes the synthetic recognition models and registers each one under an implementation name
 * derived from its model file name. The static write lays down one model folder per file that
 * names that implementation, plus an optional vocabulary file. Options can drop one folder, strip
 * one folder's compiled data, or skip or replace the vocabulary.
 */
#include "support/speech/SyntheticParakeetSet.h"

#include "support/platform/coreml/ModelFolder.h"

#include <fstream>

namespace parlane::testing {

using platform::MLModel;

const std::vector<std::string>& SyntheticParakeetSet::modelFiles()
{
    static const std::vector<std::string> files{"Preprocessor.mlmodelc", "Encoder.mlmodelc", "Decoder.mlmodelc",
                                                "JointDecision.mlmodelc"};
    return files;
}

std::string SyntheticParakeetSet::implementationName(const std::string& modelFile)
{
    return "synthetic.parakeet." + modelFile;
}

std::string SyntheticParakeetSet::defaultVocabulary()
{
    return R"({"0": "<unk>", "1": "▁hello", "2": "▁world", "3": "s"})";
}

SyntheticParakeetSet::SyntheticParakeetSet(SyntheticRecognitionModels::Options options)
    : models_(SyntheticRecognitionModels::make(std::move(options)))
{
    // The order must match modelFiles(), because entry i is registered under the name built from
    // file i.
    const MLModel byFile[] = {models_.preprocessor, models_.encoder, models_.tdt.decoder, models_.tdt.joint};
    for (std::size_t i = 0; i < modelFiles().size(); ++i) {
        registrations_.push_back(
            std::make_unique<platform::MLModelRegistry::Registration>(implementationName(modelFiles()[i]), byFile[i]));
    }
}

void SyntheticParakeetSet::write(const std::filesystem::path& folder, const Options& options)
{
    std::filesystem::create_directories(folder);
    for (const auto& file : modelFiles()) {
        if (options.without == file)
            continue;
        writeModelFolder(folder / file, implementationName(file));
        if (options.withoutCompiledData == file)
            std::filesystem::remove(folder / file / platform::MLModelLoader::compiledDataFileName);
    }
    if (options.vocabulary)
        std::ofstream(folder / "parakeet_vocab.json", std::ios::binary) << options.vocabularyJson;
}

} // namespace parlane::testing
