#pragma once
// File names of each model family; a compiled model is a folder "<name>.mlmodelc".
#include "speech/common/Repo.h"

#include <array>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace murmurik::ModelNames {

using NameSet = std::set<std::string>;

namespace ASR {
inline constexpr std::string_view preprocessor = "Preprocessor";
inline constexpr std::string_view preprocessorFile = "Preprocessor.mlmodelc";
inline constexpr std::string_view encoder = "Encoder";
inline constexpr std::string_view encoderFile = "Encoder.mlmodelc";
inline constexpr std::string_view decoder = "Decoder";
inline constexpr std::string_view decoderFile = "Decoder.mlmodelc";
inline constexpr std::string_view joint = "JointDecision";
inline constexpr std::string_view jointFile = "JointDecision.mlmodelc";
inline constexpr std::string_view vocabulary = "parakeet_vocab.json";
const NameSet& requiredModels();
} // namespace ASR

namespace VAD {
inline constexpr std::string_view sileroVad = "silero-vad-unified-256ms-v6.0.0";
inline constexpr std::string_view sileroVadFile = "silero-vad-unified-256ms-v6.0.0.mlmodelc";
const NameSet& requiredModels();
} // namespace VAD

namespace Diarizer {
inline constexpr std::string_view segmentation = "pyannote_segmentation";
inline constexpr std::string_view segmentationFile = "pyannote_segmentation.mlmodelc";
inline constexpr std::string_view embedding = "wespeaker_v2";
inline constexpr std::string_view embeddingFile = "wespeaker_v2.mlmodelc";
const NameSet& requiredModels();
} // namespace Diarizer

namespace OfflineDiarizer {
inline constexpr std::string_view segmentation = "Segmentation";
inline constexpr std::string_view segmentationFile = "Segmentation.mlmodelc";
inline constexpr std::string_view fbank = "FBank";
inline constexpr std::string_view fbankFile = "FBank.mlmodelc";
inline constexpr std::string_view embedding = "Embedding";
inline constexpr std::string_view embeddingFile = "Embedding.mlmodelc";
inline constexpr std::string_view pldaRho = "PldaRho";
inline constexpr std::string_view pldaRhoFile = "PldaRho.mlmodelc";
const NameSet& requiredModels();
} // namespace OfflineDiarizer

namespace TTS {
enum class Variant { fiveSecond, fifteenSecond };
inline constexpr std::array<Variant, 2> allVariants{Variant::fiveSecond, Variant::fifteenSecond};
std::string_view fileName(Variant variant);
int durationSeconds(Variant variant);
inline constexpr Variant defaultVariant = Variant::fifteenSecond;
inline constexpr std::string_view defaultFile = "kokoro_21_15s.mlmodelc";
NameSet requiredModels();
} // namespace TTS

// The files that must be in a repository's folder for it to count as present.
// The variant matters only for the diarizer: exactly "offline" selects the offline set.
NameSet getRequiredModelNames(Repo repo, const std::optional<std::string>& variant = std::nullopt);

} // namespace murmurik::ModelNames
