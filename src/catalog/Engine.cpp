/*
 * Builds the engine entries shown for each role. For transcription and then polish, every manifest
 * model of that role becomes an Engine, followed by the built-in system engine of that role. Each
 * entry's display fields are derived here: the upper-cased runtime, a languages line from locale
 * identifiers, a speed label from the share of memory the model needs, and a summary that is
 * either hand-written for three ids or filled in from a template. builtIn marks a system engine
 * the computer lacks as unavailable and gives the reason. selectedID maps the preferences, and for
 * normalization the styles, to the id chosen for each role.
 */
#include "catalog/Engine.h"

#include "catalog/SystemEngines.h"
#include "model/UserPreferences.h"
#include "platform/base/ByteCountText.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cctype>
#include <map>

namespace parlane {
namespace {

std::string_view manifestType(EngineRole role)
{
    switch (role) {
    case EngineRole::transcription: return "stt";
    case EngineRole::polish: return "polish";
    // Normalization has no manifest type, so it yields an empty string; catalog only ever asks for
    // the other two roles.
    case EngineRole::normalization: break;
    }
    return {};
}

std::string upper(std::string text)
{
    // The cast to unsigned char keeps toupper defined for bytes above 127; "coreml" becomes
    // "COREML".
    std::ranges::transform(text, text.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

void replace(std::string& text, std::string_view placeholder, const std::string& value)
{
    // Only the first occurrence is replaced, and the placeholder must be present: a find that
    // returns npos makes std::string::replace throw std::out_of_range.
    text.replace(text.find(placeholder), placeholder.size(), value);
}

std::string localeName(const icu::Locale& locale)
{
    icu::UnicodeString name;
    // Names the locale in the default locale's language, so the text follows the user's system
    // language.
    locale.getDisplayName(icu::Locale::getDefault(), name);
    std::string out;
    return name.toUTF8String(out);
}

} // namespace

std::vector<Engine> Engine::catalog(const std::vector<ManifestModel>& models, std::int64_t physicalMemoryBytes,
                                    bool appleSpeechAvailable, bool appleIntelligenceAvailable,
                                    const platform::CoreMLRuntime& coreML)
{
    std::vector<Engine> out;
    // The order is fixed: the transcription models, then the system transcriber, then the polish
    // models, then the system language model.
    for (const auto role : {EngineRole::transcription, EngineRole::polish}) {
        for (const auto& model : models) {
            if (model.type != manifestType(role)) {
                continue;
            }
            Engine engine;
            engine.id = model.id;
            engine.role = role;
            engine.displayName = model.displayName;
            engine.format = upper(model.runtime);
            engine.sizeBytes = model.sizeBytes;
            engine.ramEstimateBytes = model.ramEstimateBytes;
            engine.languages = languagesText(model.supportedLanguages);
            // The speed label compares the model's RAM estimate with the machine's physical
            // memory; a memory size of 0 gives a dash.
            engine.speed = speedLabel(model.ramEstimateBytes, physicalMemoryBytes);
            engine.summary = summaryFor(model, role);
            engine.unavailableReason = runtimeUnavailableReason(model, coreML);
            engine.model = model;
            out.push_back(std::move(engine));
        }
        const bool available = role == EngineRole::transcription ? appleSpeechAvailable : appleIntelligenceAvailable;
        // builtIn always returns an engine for these two roles, so the dereference has a value.
        out.push_back(*builtIn(role, available));
    }
    return out;
}

std::vector<Engine> Engine::catalog(const std::vector<ManifestModel>& models, std::int64_t physicalMemoryBytes,
                                    const SystemEngines& system)
{
    // Both the transcriber and the language model pointers are dereferenced, so `system` must hold
    // both.
    return catalog(models, physicalMemoryBytes, system.transcriber->isAvailable(), system.languageModel->isAvailable(),
                   system.coreML);
}

std::optional<Engine> Engine::builtIn(EngineRole role, bool available)
{
    Engine engine;
    engine.role = role;
    engine.isBuiltIn = true;
    engine.format = "SYSTEM";
    engine.languages = "System languages";
    engine.speed = "System";
    // The reason is prepared for every role but is attached only when the engine is unavailable.
    std::string unavailable;
    switch (role) {
    case EngineRole::transcription:
        engine.id = appleSpeechID;
        engine.displayName = "Apple Speech";
        engine.summary =
            "The dictation engine built into macOS. There is nothing for Parlane to download: the first time you "
            "dictate in a language, macOS fetches that language itself, and it covers thirty of them. How well it "
            "hears you varies by language, and Parakeet is the quicker of the two.";
        unavailable = "Apple Speech doesn't run here: this system has no speech transcriber of its own.";
        if (!available)
            engine.summary = "The speech engine some operating systems build in. This computer has none, so there is "
                             "nothing here to use or download.";
        break;
    case EngineRole::polish:
        engine.id = appleFoundationModelID;
        engine.displayName = "Apple Intelligence";
        engine.summary =
            "The on-device foundation model that ships with macOS. Nothing to download and no gigabytes sitting in "
            "your Library folder. It needs Apple Intelligence switched on, and it will decline text it judges unsafe "
            "to rewrite \u2014 when that happens the transcript is left exactly as spoken.";
        // The reason joins two shared sentences: that the on-device model is absent, and that a
        // local polish model can be downloaded instead.
        unavailable = std::string(onDeviceModelAbsent) + std::string(downloadLocalPolishModel);
        if (!available)
            engine.summary = "The on-device language model some operating systems build in. This computer has none, "
                             "so there is nothing here to use or download.";
        break;
    case EngineRole::normalization: return std::nullopt;
    }
    // An unavailable built-in keeps its id and name but gets a reason, and its languages and speed
    // show as dashes.
    if (!available) {
        engine.unavailableReason = std::move(unavailable);
        // No languages and no speed for an engine this computer does not have.
        engine.languages = "\u2014";
        engine.speed = "\u2014";
    }
    return engine;
}

std::string Engine::summaryFor(const ManifestModel& model, EngineRole role)
{
    // Three manifest ids get hand-written summaries; any other model gets the template for its
    // role.
    if (model.id == "parakeet-tdt-0.6b-v3") {
        return "NVIDIA's Parakeet, converted to CoreML to run on Apple's Neural Engine. Nothing you say leaves the "
               "computer it runs on, and it hears languages other than English well.";
    }
    if (model.id == "qwen3-1.7b-q4km") {
        return "Qwen3 at 1.7 billion parameters, 4-bit. The quickest local polish and the lightest on disk and "
               "memory, so it is the one to take on a computer with 8 GB. It leaves spoken numbers and addresses as "
               "words.";
    }
    if (model.id == "qwen3-4b-q4km") {
        return "Qwen3 at 4 billion parameters, 4-bit. The most careful of the local models: it holds a long "
               "dictation in mind better than the 1.7B and writes spoken amounts and addresses out properly. "
               "Slower, and wants a computer with 16 GB or more.";
    }
    std::string text;
    if (role == EngineRole::transcription) {
        text = "A local transcription model. It runs on this computer, so nothing you say leaves the machine, and it "
               "costs {S} of disk once downloaded.";
    } else {
        text = "A local polish model, run through llama.cpp on this computer. It costs {S} of disk and about {R} of "
               "memory while it works.";
        // Only the polish template has {R}, so the memory figure is filled in only here.
        replace(text, "{R}", platform::byteCountText(model.ramEstimateBytes));
    }
    replace(text, "{S}", platform::byteCountText(model.sizeBytes));
    return text;
}

std::optional<std::string> Engine::runtimeUnavailableReason(const ManifestModel& model,
                                                            const platform::CoreMLRuntime& coreML)
{
    // Only the coreml runtime is checked; a model with any other runtime counts as able to run.
    if (model.runtime == "coreml" && !coreML.isAvailable())
        return model.displayName + " is compiled for Apple's Core ML, which this system does not have.";
    return std::nullopt;
}

std::string Engine::languagesText(const std::vector<std::string>& identifiers)
{
    // A language listed with one region only is named with its region.
    std::map<std::string, int> perLanguage;
    std::vector<icu::Locale> locales;
    for (const auto& identifier : identifiers) {
        // Counting uses the bare language code: for "en_US", "en_GB" and "fr_FR", English counts 2
        // and French 1, which gives "English and French (France)".
        locales.emplace_back(identifier.c_str());
        ++perLanguage[locales.back().getLanguage()];
    }
    std::vector<std::string> names;
    for (const auto& locale : locales) {
        const std::string language = locale.getLanguage();
        // An identifier that yields no language code is skipped.
        if (language.empty()) {
            continue;
        }
        const bool withRegion = perLanguage[language] == 1 && *locale.getCountry() != '\0';
        std::string name = localeName(withRegion ? locale : icu::Locale(language.c_str()));
        // Identifiers that come out with the same name, such as two English regions named without
        // their region, appear only once.
        if (std::ranges::find(names, name) == names.end()) {
            names.push_back(std::move(name));
        }
    }
    switch (names.size()) {
    case 0: return "\u2014";
    case 1: return names[0];
    case 2: return names[0] + " and " + names[1];
    // Three or more distinct names collapse into a count, such as "5 languages".
    default: return std::to_string(names.size()) + " languages";
    }
}

std::string Engine::speedLabel(std::int64_t ramEstimateBytes, std::int64_t physicalMemoryBytes)
{
    // An unknown memory size or RAM estimate gives a dash rather than a guess.
    if (physicalMemoryBytes < 1 || ramEstimateBytes < 1) {
        return "\u2014";
    }
    // On 16 GB of memory, a 2 GB model (0.125) is "Fast", a 5 GB model (0.3125) is "Steady" and an
    // 8 GB model (0.5) is "Heavy".
    const double ratio = static_cast<double>(ramEstimateBytes) / static_cast<double>(physicalMemoryBytes);
    if (ratio <= 0.2) {
        return "Fast";
    }
    return ratio <= 0.4 ? "Steady" : "Heavy";
}

std::optional<std::string> Engine::selectedID(EngineRole role, const UserPreferences* preferences,
                                              const std::vector<Style>& styles)
{
    switch (role) {
    case EngineRole::normalization:
        // Normalization is chosen by the styles, not the preferences: if any style normalizes
        // before polishing, the result is one fixed model id.
        if (std::ranges::any_of(styles, &Style::normalizesBeforePolish)) {
            return "s1-mini-q4km";
        }
        return std::nullopt;
    case EngineRole::polish:
        if (!preferences) {
            return std::nullopt;
        }
        if (preferences->polishProviderChoice() == PolishProvider::apple) {
            return std::string(appleFoundationModelID);
        }
        // The stored polish id is returned as it is, even when empty; the transcription branch
        // below turns an empty id into none.
        return preferences->selectedPolishModelID();
    case EngineRole::transcription:
        if (!preferences) {
            return std::nullopt;
        }
        if (preferences->sttProviderChoice() == STTProvider::apple) {
            return std::string(appleSpeechID);
        }
        if (preferences->selectedSTTModelID().empty()) {
            return std::nullopt;
        }
        return preferences->selectedSTTModelID();
    }
    // Reached only for a role outside the enum.
    return std::nullopt;
}

} // namespace parlane
