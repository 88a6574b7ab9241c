// Reading the onboarding page's face from the model, apart from the widgets that show it.
#include "app/views/OnboardingPageFace.h"

#include "catalog/ModelStoreViewModel.h"

#include <algorithm>

namespace parlane {
namespace {

using Action = OnboardingPageFace::Action;
using InstallKind = EngineInstallState::Kind;
using LanguageKind = OnboardingFlow::Language::Kind;

Action actionFor(const EngineInstallState& state, const OnboardingFlow::Language& language)
{
    // For a built-in engine the language decides the action: needsInstall gives downloadLanguage,
    // failed gives retryLanguage, and ready or checking gives no action.
    if (state.kind == InstallKind::builtIn) {
        switch (language.kind) {
        case LanguageKind::needsInstall: return Action::downloadLanguage;
        case LanguageKind::installing: return Action::languageInstalling;
        case LanguageKind::failed: return Action::retryLanguage;
        case LanguageKind::ready:
        case LanguageKind::checking: return Action::none;
        }
        // Reached only by a value outside the listed kinds.
        return Action::none;
    }
    switch (state.kind) {
    case InstallKind::notInstalled: return Action::download;
    case InstallKind::downloading:
        // A stalled download offers both Cancel and Retry; a moving one offers Cancel alone.
        return state.progress.phase == DownloadPhase::stalled ? Action::cancelAndRetry : Action::cancel;
    case InstallKind::failed: return Action::retryDownload;
    case InstallKind::unavailable:
    case InstallKind::installed:
    case InstallKind::builtIn: break;
    }
    // unavailable and installed have no action; builtIn never reaches this switch, because it
    // returns above.
    return Action::none;
}

OnboardingPageFace::Transcription transcription(const OnboardingModel& m, const Engine& engine)
{
    // The state is read fresh from the store, so the face changes as the download's kind changes.
    const auto state = m.store().installState(engine);
    const auto& language = m.language();
    const std::string size = OnboardingFlow::sizeText(engine.sizeBytes);
    const Action action = actionFor(state, language);
    // The language name is kept only for the two actions that mention it, so a change of language
    // name alone leaves every other face equal.
    const bool namesLanguage = action == Action::downloadLanguage || action == Action::retryLanguage;
    return {.id = engine.id,
            .name = engine.displayName,
            .size = size,
            .languageName = namesLanguage ? language.name : std::string(),
            .action = action,
            .ready = m.readiness() == EngineReadiness::ready,
            .status = OnboardingFlow::engineStatus(engine.displayName, size, state, language),
            .downloading = state.kind == InstallKind::downloading};
}

std::string microphoneStatus(const OnboardingModel& m)
{
    switch (m.microphoneAccess()) {
    case MicrophonePermission::Access::granted: return "On. Parlane can hear you.";
    case MicrophonePermission::Access::undetermined:
        return "Not checked yet. Checking now means your first take won't be interrupted.";
    case MicrophonePermission::Access::denied: {
        std::string status = "No microphone could be opened, so every take would be refused.";
        // A denied status carries the model's cause after a space; an empty cause adds nothing,
        // not even a trailing space.
        if (!m.microphoneCause().empty())
            status += ' ' + m.microphoneCause();
        return status;
    }
    }
    return {};
}

} // namespace

OnboardingPageFace OnboardingPageFace::of(const OnboardingModel& m)
{
    if (m.step() == OnboardingFlow::Step::firstTake) {
        const KeyBind bind = m.dictationBind();
        // Dereferenced without a check: the steps must already be known, as the header requires.
        const auto& steps = *m.steps();
        return {FirstTake{
            .copy = m.firstTakeCopy(),
            .bindID = bind.id(),
            .bindTitle = bind.title,
            .bindDetail = bind.detail,
            .chord = m.dictationChordText(),
            .capturing = m.isCapturingKey(),
            .refusal = m.keyRowRefusal(),
            .heldElsewhere = m.isKeyAvailable() == false,
            .refusalRebinds = m.keyRowRefusalRebinds(),
            .back = std::ranges::find(steps, OnboardingFlow::Step::essentials) != steps.end(),
        }};
    }
    const bool trusted = m.isAccessibilityGranted();
    const auto engine = m.chosenEngine();
    // With no chosen engine, transcription is empty and the page shows no Transcription section.
    return {Essentials{
        .intro = OnboardingFlow::essentialsIntro(m.readiness()),
        .transcription = engine ? std::optional(transcription(m, *engine)) : std::nullopt,
        .microphone = m.microphoneAccess(),
        .microphoneStatus = microphoneStatus(m),
        .trusted = trusted,
        .note = OnboardingFlow::permissionsNote(m.microphoneAccess(), trusted, m.readiness(), m.trayShown()),
        .reason = m.continueReason(),
    }};
}

} // namespace parlane
