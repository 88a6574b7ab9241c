/*
 * Works out the onboarding sheet's decisions and texts from plain values: the transcription engine
 * it starts on, how ready that engine is, and the sentence each state shows. readiness merges an
 * engine's install state and the system language state into one EngineReadiness. continueReason,
 * essentialsIntro and permissionsNote then take that value to pick their wording. The key-row
 * functions check the dictation chord against the Transcript-only bind, and warmUpEngine tells the
 * start-up chain what to warm from the preferences record. No function keeps state between calls.
 */
#include "app/OnboardingFlow.h"

#include "model/UserPreferences.h"
#include "platform/base/ByteCountText.h"
#include "platform/language/LocaleNames.h"
#include "platform/speech/Locale.h"

#include <algorithm>

namespace parlane {

namespace OnboardingFlow {

using Kind = EngineInstallState::Kind;

std::string languageName(const platform::Locale& locale)
{
    // The English display name, or the raw identifier when the lookup gives none.
    if (auto name = platform::localeDisplayName(locale.identifier(), "en"))
        return *name;
    return locale.identifier();
}

bool EngineOption::isUsable() const
{
    // Downloading, failed, not installed and unavailable engines are all not usable.
    return state.kind == Kind::builtIn || state.kind == Kind::installed;
}

std::optional<std::string> initialEngineID(const std::vector<EngineOption>& options,
                                           const std::optional<std::string>& preferredID)
{
    // Returns the first option that matches a rule, or null; each fallback below runs only when
    // the rules before it found nothing.
    const auto first = [&](auto&& rule) -> const EngineOption* {
        const auto found = std::ranges::find_if(options, rule);
        return found == options.end() ? nullptr : &*found;
    };
    const EngineOption* chosen = nullptr;
    if (preferredID)
        chosen = first([&](const EngineOption& o) { return o.id == *preferredID && o.isUsable(); });
    if (!chosen)
        chosen = first([](const EngineOption& o) { return o.isUsable() && o.isBuiltIn; });
    if (!chosen)
        chosen = first([](const EngineOption& o) { return o.isUsable(); });
    if (!chosen)
        chosen = first([](const EngineOption& o) { return o.state.kind != Kind::unavailable; });
    // When every option is unavailable the first one is still returned, so the sheet has an engine
    // to show.
    if (!chosen && !options.empty())
        chosen = &options.front();
    if (!chosen)
        return std::nullopt;
    return chosen->id;
}

EngineReadiness readiness(const std::optional<EngineInstallState>& chosenState, const Language& language)
{
    // No state yet reads as checking.
    if (!chosenState)
        return EngineReadiness::checking;
    switch (chosenState->kind) {
    case Kind::unavailable: return EngineReadiness::noEngine;
    case Kind::downloading: return EngineReadiness::downloading;
    case Kind::failed: return EngineReadiness::downloadFailed;
    case Kind::notInstalled: return EngineReadiness::needsDownload;
    case Kind::builtIn:
    case Kind::installed: break;
    }
    // Only a usable engine gets here, and then the language state decides, even for an installed
    // engine.
    switch (language.kind) {
    case Language::Kind::needsInstall: return EngineReadiness::needsDownload;
    case Language::Kind::installing: return EngineReadiness::downloading;
    case Language::Kind::failed: return EngineReadiness::downloadFailed;
    case Language::Kind::checking: return EngineReadiness::checking;
    case Language::Kind::ready: return EngineReadiness::ready;
    }
    // Reached only for a value outside the enumerators.
    return EngineReadiness::checking;
}

std::string sizeText(std::int64_t bytes)
{
    // Zero and negative counts show an em dash.
    return bytes < 1 ? std::string("\u2014") : platform::byteCountText(bytes);
}

std::string languageSubject(const std::optional<std::string>& displayName, const Language& language)
{
    if (!displayName)
        return "the model";
    // Example: display name "E" with needsInstall("French") gives "E's French language", while
    // ready or checking gives just "E".
    if (language.carriesName())
        return *displayName + "'s " + language.name + " language";
    return *displayName;
}

std::string engineStatus(const std::string& engine, const std::string& size, const EngineInstallState& state,
                         const Language& language)
{
    switch (state.kind) {
    case Kind::unavailable: {
        // A reason that opens with the engine's name goes on with "it", so the name is read once.
        const std::string named = engine + " ";
        // Example: engine "E" with reason "E needs a newer processor" gives "E can't run on this
        // computer: it needs a newer processor". With an empty engine name the reason is used as
        // given.
        if (!engine.empty() && state.text.starts_with(named))
            return engine + " can't run on this computer: it " + state.text.substr(named.size());
        return engine + " can't run on this computer: " + state.text;
    }
    case Kind::downloading: return "Downloading " + engine + ". You can grant the permissions below meanwhile.";
    case Kind::failed: return engine + " didn't download: " + state.text;
    case Kind::notInstalled:
        return engine + " needs a one-time " + size + " download before Parlane can hear you.";
    case Kind::installed: return engine + " is installed. Switch engines any time on the Models screen.";
    case Kind::builtIn: break;
    }
    // Only a built-in engine reaches here, so the language state supplies the wording.
    switch (language.kind) {
    case Language::Kind::needsInstall:
        return engine + " is built into macOS, but needs " + language.name +
               " \u2014 a one-time download from Apple \u2014 before it can hear you.";
    case Language::Kind::installing:
        return "Downloading " + language.name + " for " + engine + ". You can grant the permissions below meanwhile.";
    case Language::Kind::failed:
        return engine + " couldn't download " + language.name + ". Check your internet connection and press Retry.";
    case Language::Kind::checking: return engine + ", built into macOS. Checking it has your language\u2026";
    case Language::Kind::ready:
        return engine + ", built into macOS \u2014 nothing to download. Switch engines any time on the Models screen.";
    }
    return {};
}

std::optional<std::string> continueReason(EngineReadiness readiness, const std::string& subject)
{
    // A null result means Continue is enabled, and only ready gives one.
    switch (readiness) {
    case EngineReadiness::downloading: return "Continue unlocks when " + subject + " has finished downloading.";
    case EngineReadiness::downloadFailed: return "Press Retry on the Transcription row to try the download again.";
    case EngineReadiness::ready: return std::nullopt;
    case EngineReadiness::checking: return "Checking which speech engines this computer has\u2026";
    case EngineReadiness::needsDownload:
        return "Press Download on the Transcription row \u2014 Parlane needs " + subject + " to hear you.";
    case EngineReadiness::noEngine:
        // Models has nothing to offer then: every engine it lists is unavailable here.
        return "Continue needs a speech engine, and none can run on this computer. Skip to use Parlane without "
               "dictation.";
    }
    return std::nullopt;
}

std::string essentialsIntro(EngineReadiness readiness)
{
    if (readiness == EngineReadiness::noEngine)
        return "No speech engine can run on this computer, so dictation can't start here. Polishing, Styles, the "
               "dictionary and history still work, each on a sensible default you can change later.";
    return "Three things and you're dictating. Everything else starts on a sensible default you can change later.";
}

std::optional<std::string> permissionsNote(MicrophonePermission::Access microphone, bool accessibilityGranted,
                                           EngineReadiness readiness, bool trayShown)
{
    using Access = MicrophonePermission::Access;
    if (readiness == EngineReadiness::noEngine)
        return std::nullopt;
    switch (microphone) {
    case Access::undetermined:
        return "You can finish without these. If you skip the microphone, Parlane checks for one the first time you "
               "start a take.";
    case Access::granted:
        // With the microphone granted, the note turns to Accessibility, and it names the tray only
        // when trayShown is set.
        if (accessibilityGranted)
            return "You're set \u2014 your first take won't be interrupted, and the text will paste where you were "
                   "typing.";
        if (!trayShown)
            return "You can finish without it. Until it's on, your text is left on the clipboard for you to paste.";
        return "You can finish without it. Until it's on, your text is left on the clipboard for you to paste, and "
               "the tray will remind you.";
    case Access::denied:
        return "You can finish without these, but takes will be refused until the microphone is on. The Behaviors "
               "screen will remind you.";
    }
    return {};
}

FirstTakeCopy firstTakeCopy(const std::string& chordText, bool trayShown)
{
    // An empty chord text means there is no chord, so the body sends the user to the tray or to
    // the studio window instead.
    if (chordText.empty())
        return {"Give dictation a key",
                trayShown ? "Click the row below and press the keys you want. Until then, start a take from the "
                            "Parlane tray icon."
                          : "Click the row below and press the keys you want. Until then, start a take from the "
                            "studio window's record button."};
    return {"Press " + chordText + " and talk",
            "In any app, click where the words should go, press " + chordText +
                ", talk, and press it again. Parlane pastes what you said right there."};
}

KeyBind dictationBind(const PolishChoice& polish)
{
    KeyBind bind;
    bind.name = startRecordingBindName();
    bind.title = "Dictation key";
    bind.scope = KeyBindScope::always;
    // Any polish choice other than none gets the polishing detail.
    bind.detail = polish.kind == PolishChoice::Kind::none ? "Record, then paste exactly what you said"
                                                          : "Record, then polish in the current Style";
    return bind;
}

std::optional<KeyBind> transcriptOnlyBind()
{
    // Found by the id "startTranscriptOnly"; none when KeyBind::all() has no such bind.
    for (const auto& bind : KeyBind::all())
        if (bind.id() == "startTranscriptOnly")
            return bind;
    return std::nullopt;
}

std::optional<std::string> keyRowRefusal(const std::optional<platform::KeyChord>& dictationChord,
                                         const std::string& chordText, const std::optional<KeyBind>& transcriptOnly,
                                         const std::optional<platform::KeyChord>& transcriptOnlyChord,
                                         std::optional<bool> isKeyAvailable, bool trayShown)
{
    // The checks run in order: no chord, then a clash with Transcript only, then availability;
    // only the first that applies is reported.
    if (!dictationChord)
        return trayShown ? "No key yet \u2014 click to give it one, or start takes from the tray."
                         : "No key yet \u2014 click to give it one, or start takes from the studio window.";
    // A clash counts only when Transcript only has both a bind and a chord.
    if (transcriptOnly && transcriptOnlyChord && *transcriptOnlyChord == *dictationChord)
        return chordText + " is also set for \u201c" + transcriptOnly->title +
               "\u201d. Give one of them a different key.";
    // Only an explicit false refuses; a missing probe (nullopt) passes.
    if (isKeyAvailable == false)
        return chordText + " is unavailable \u2014 the desktop or another app already holds it, so it would never start "
                           "a take. Click to choose another.";
    return std::nullopt;
}

std::optional<std::string> rebindRefusal(const ChordAssignment& result, const std::string& chordText)
{
    // The wording comes from refusalText for this assignment result.
    return refusalText(chordText, result);
}

std::optional<TranscriptionWarmUp> warmUpEngine(const UserPreferences* preferences)
{
    if (!preferences)
        return std::nullopt;
    // The system provider is warmed whatever model ID is stored; a local provider with no model ID
    // gives nothing.
    if (preferences->sttProviderChoice() == STTProvider::apple)
        return TranscriptionWarmUp::apple();
    if (preferences->selectedSTTModelID().empty())
        return std::nullopt;
    return TranscriptionWarmUp::local(preferences->selectedSTTModelID());
}

} // namespace OnboardingFlow

} // namespace parlane
