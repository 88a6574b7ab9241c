#pragma once

#include "catalog/ModelManifest.h"
#include "model/RawEnum.h"
#include "model/Style.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace parlane {

namespace platform {
class CoreMLRuntime;
} // namespace platform

struct SystemEngines;
class UserPreferences;

enum class EngineRole { transcription, polish, normalization };

template <>
struct RawEnumTraits<EngineRole> {
    static constexpr std::array<std::string_view, 3> raw{"transcription", "polish", "normalization"};
};

// One entry of the engine catalogue: a manifest model or one of the
// operating system's two engines. Entries are the same entry when their ids are.
struct Engine {
    std::string id;
    EngineRole role = EngineRole::transcription;
    bool isBuiltIn = false;
    std::string displayName;
    std::string format;
    std::int64_t sizeBytes = 0;
    std::int64_t ramEstimateBytes = 0;
    std::string languages;
    std::string speed;
    std::string summary;
    // Set when the engine cannot run on this machine.
    std::optional<std::string> unavailableReason;
    std::optional<ManifestModel> model;

    static constexpr std::string_view appleSpeechID = "apple-speech";
    static constexpr std::string_view appleFoundationModelID = "apple-foundation-model";
    // Why the system's polish engine does not run: the first sentence of every place that says so.
    static constexpr std::string_view onDeviceModelAbsent =
        "Apple Intelligence doesn't run here: this system has no on-device language model.";
    // What the system's polish engine's reason goes on with while no local polish model is installed.
    static constexpr std::string_view downloadLocalPolishModel = " Download a local model to polish on this computer.";

    // Transcription models then Apple Speech, then polish models then Apple Intelligence; a manifest model whose
    // runtime `coreML` says does not run here carries its reason.
    static std::vector<Engine> catalog(const std::vector<ManifestModel>& models, std::int64_t physicalMemoryBytes,
                                       bool appleSpeechAvailable, bool appleIntelligenceAvailable,
                                       const platform::CoreMLRuntime& coreML);
    // The same, with the system engines' availability asked of `system` (on Linux neither is available, and both
    // carry their reason).
    static std::vector<Engine> catalog(const std::vector<ManifestModel>& models, std::int64_t physicalMemoryBytes,
                                       const SystemEngines& system);
    // The system engine of a role; none for normalization.
    static std::optional<Engine> builtIn(EngineRole role, bool available);
    static std::string summaryFor(const ManifestModel& model, EngineRole role);
    static std::string languagesText(const std::vector<std::string>& identifiers);
    static std::string speedLabel(std::int64_t ramEstimateBytes, std::int64_t physicalMemoryBytes);
    // Why a manifest model cannot run on this platform (its runtime has no implementation here), or none.
    static std::optional<std::string> runtimeUnavailableReason(const ManifestModel& model,
                                                               const platform::CoreMLRuntime& coreML);

    // The id of the engine chosen for a role, or none. Normalisation is on
    // when any Style asks for it; the other roles read the preferences.
    static std::optional<std::string> selectedID(EngineRole role, const UserPreferences* preferences,
                                                 const std::vector<Style>& styles);

    friend bool operator==(const Engine& a, const Engine& b) { return a.id == b.id; }
};

} // namespace parlane

template <>
struct std::hash<parlane::Engine> {
    std::size_t operator()(const parlane::Engine& engine) const noexcept { return std::hash<std::string>{}(engine.id); }
};
