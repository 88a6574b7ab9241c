#pragma once
// The rules behind the onboarding sheet: which engines it starts from, when its first page may go on, and every
// text that depends on a state. Pure functions of values; the sheet's state lives in OnboardingModel.

#include "catalog/EngineInstallState.h"
#include "dictation/KeyBind.h"
#include "dictation/KeyBinds.h"
#include "dictation/Permissions.h"
#include "platform/hotkeys/KeyChord.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace parlane {

class UserPreferences;

namespace platform {
class Locale;
}

// Why the first page may or may not go on.
enum class EngineReadiness { downloading, downloadFailed, ready, checking, needsDownload, noEngine };

// The polish engine onboarding settles on.
struct PolishChoice {
    enum class Kind { apple, local, none };
    Kind kind = Kind::none;
    std::string modelID; // local only

    static PolishChoice apple() { return {Kind::apple, {}}; }
    static PolishChoice local(std::string id) { return {Kind::local, std::move(id)}; }
    static PolishChoice none() { return {Kind::none, {}}; }
    friend bool operator==(const PolishChoice&, const PolishChoice&) = default;
};

// The transcription engine the start-up chain warms.
struct TranscriptionWarmUp {
    enum class Kind { apple, local };
    Kind kind = Kind::apple;
    std::string modelID; // local only

    static TranscriptionWarmUp apple() { return {Kind::apple, {}}; }
    static TranscriptionWarmUp local(std::string id) { return {Kind::local, std::move(id)}; }
    friend bool operator==(const TranscriptionWarmUp&, const TranscriptionWarmUp&) = default;
};

namespace OnboardingFlow {

enum class Step { essentials, firstTake };

// The speech language of the system transcriber; the first three carry the language's English name.
struct Language {
    enum class Kind { needsInstall, installing, failed, ready, checking };
    Kind kind = Kind::ready;
    std::string name;

    static Language needsInstall(std::string name) { return {Kind::needsInstall, std::move(name)}; }
    static Language installing(std::string name) { return {Kind::installing, std::move(name)}; }
    static Language failed(std::string name) { return {Kind::failed, std::move(name)}; }
    static Language ready() { return {Kind::ready, {}}; }
    static Language checking() { return {Kind::checking, {}}; }
    bool carriesName() const { return kind == Kind::needsInstall || kind == Kind::installing || kind == Kind::failed; }
    friend bool operator==(const Language&, const Language&) = default;
};

// A locale's name in English ("English (United States)"), else its bare identifier.
std::string languageName(const platform::Locale& locale);

// One engine as onboarding sees it.
struct EngineOption {
    std::string id;
    bool isBuiltIn = false;
    EngineInstallState state;

    // Built in or installed: it can run now.
    bool isUsable() const;
    friend bool operator==(const EngineOption&, const EngineOption&) = default;
};

// The transcription engine the sheet starts with: the preferred one when usable, else the first usable built-in
// one, the first usable one, the first one that may run here, the first one; none without options.
std::optional<std::string> initialEngineID(const std::vector<EngineOption>& options,
                                           const std::optional<std::string>& preferredID);

// The readiness of the chosen engine (none when no engine is chosen) in the given language state.
EngineReadiness readiness(const std::optional<EngineInstallState>& chosenState, const Language& language);

// The size of a download for people; "—" below one byte.
std::string sizeText(std::int64_t bytes);

// What the readiness texts name: "<engine>'s <language> language" while the language carries a name, the engine
// alone otherwise, "the model" without an engine.
std::string languageSubject(const std::optional<std::string>& displayName, const Language& language);
// The status sentence of the Transcription row.
std::string engineStatus(const std::string& displayName, const std::string& sizeText, const EngineInstallState& state,
                         const Language& language);
// Why Continue is disabled; none when it is not.
std::optional<std::string> continueReason(EngineReadiness readiness, const std::string& subject);
// The sentence under the sheet's title.
std::string essentialsIntro(EngineReadiness readiness);
// The line under the permissions card; none where no speech engine runs, since every one speaks of finishing and
// of takes. The tray is named only where the desktop shows one (`trayShown`).
std::optional<std::string> permissionsNote(MicrophonePermission::Access microphone, bool accessibilityGranted,
                                           EngineReadiness readiness, bool trayShown);

struct FirstTakeCopy {
    std::string title;
    std::string body;
    friend bool operator==(const FirstTakeCopy&, const FirstTakeCopy&) = default;
};
// The first-take page's header for the dictation chord's text ("" when it has none); without a chord it points to
// the tray where the desktop shows one, else to the studio window.
FirstTakeCopy firstTakeCopy(const std::string& chordText, bool trayShown);

// The dictation bind as the first-take page shows it; its detail follows the polish choice.
KeyBind dictationBind(const PolishChoice& polish);
// The "Transcript only" bind, when the bind list has it.
std::optional<KeyBind> transcriptOnlyBind();

// The key row's line when no rebind left one: no chord, the same chord as "Transcript only", or a chord the last
// probe found held elsewhere (no probe yet counts as available).
std::optional<std::string> keyRowRefusal(const std::optional<platform::KeyChord>& dictationChord,
                                         const std::string& chordText,
                                         const std::optional<KeyBind>& transcriptOnly,
                                         const std::optional<platform::KeyChord>& transcriptOnlyChord,
                                         std::optional<bool> isKeyAvailable, bool trayShown);
// The line a rebind leaves; none when the chord was assigned.
std::optional<std::string> rebindRefusal(const ChordAssignment& result, const std::string& chordText);

// What the start-up chain warms for the preferences record (none without one).
std::optional<TranscriptionWarmUp> warmUpEngine(const UserPreferences* preferences);

} // namespace OnboardingFlow

} // namespace parlane
