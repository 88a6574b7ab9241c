/*
 * Builds the set of file names each model family needs. The fixed families keep their sets as
 * function-local statics, built once on first call. The TTS set is built anew on each call and
 * returned by value. getRequiredModelNames chooses a family from the repository and, for the
 * diarizer only, from the variant.
 */
#include "speech/common/ModelNames.h"

namespace murmurik::ModelNames {
namespace {

NameSet names(std::initializer_list<std::string_view> list)
{
    // Being a set, repeated names collapse and the order is sorted rather than the order given.
    NameSet set;
    for (auto n : list)
        set.emplace(n);
    return set;
}

} // namespace

const NameSet& ASR::requiredModels()
{
    static const NameSet set = names({preprocessorFile, encoderFile, decoderFile, jointFile});
    return set;
}

const NameSet& VAD::requiredModels()
{
    static const NameSet set = names({sileroVadFile});
    return set;
}

const NameSet& Diarizer::requiredModels()
{
    static const NameSet set = names({segmentationFile, embeddingFile});
    return set;
}

const NameSet& OfflineDiarizer::requiredModels()
{
    static const NameSet set = names({segmentationFile, fbankFile, embeddingFile, pldaRhoFile});
    return set;
}

std::string_view TTS::fileName(Variant variant)
{
    // Any variant other than fiveSecond gives the 15-second file.
    return variant == Variant::fiveSecond ? "kokoro_21_5s.mlmodelc" : "kokoro_21_15s.mlmodelc";
}

int TTS::durationSeconds(Variant variant)
{
    return variant == Variant::fiveSecond ? 5 : 15;
}

NameSet TTS::requiredModels()
{
    NameSet set;
    // Walking allVariants means a variant added to that array adds its file here.
    for (auto variant : allVariants)
        set.emplace(fileName(variant));
    return set;
}

NameSet getRequiredModelNames(Repo repo, const std::optional<std::string>& variant)
{
    switch (repo) {
    case Repo::vad: return VAD::requiredModels();
    case Repo::parakeet:
    // Both parakeet repositories need the same four ASR files.
    case Repo::parakeetV2: return ASR::requiredModels();
    case Repo::diarizer:
        // Only the exact text "offline" selects the offline set; an absent or different variant
        // gives the online set.
        return variant && *variant == "offline" ? OfflineDiarizer::requiredModels() : Diarizer::requiredModels();
    case Repo::kokoro: return TTS::requiredModels();
    }
    // Reached only for a value outside the enum, and gives an empty set.
    return {};
}

} // namespace murmurik::ModelNames
