#pragma once
// What the onboarding sheet's page shows, read from its model: a change that leaves it equal moves only the bar.
//
// Everything the page says is here but the figures of its download's bar (bytes, time left, stalled or not), so that
// a download's report, or another model's, which changes nothing else, leaves the page and the keyboard where they
// are while the bar shown takes the figures; any other change makes the page anew from its face.

#include "app/OnboardingModel.h"

#include <optional>
#include <string>
#include <variant>

namespace parlane {

struct OnboardingPageFace {
    // The transcription row's action.
    enum class Action {
        none,
        download,
        cancel,
        cancelAndRetry,
        retryDownload,
        downloadLanguage,
        languageInstalling,
        retryLanguage
    };

    struct Transcription {
        std::string id;
        std::string name;
        std::string size;
        // The built-in transcriber's language, named only where its action says it.
        std::string languageName;
        Action action = Action::none;
        bool ready = false;
        std::string status;
        // The download's bar shows under the row.
        bool downloading = false;
        friend bool operator==(const Transcription&, const Transcription&) = default;
    };

    struct Essentials {
        std::string intro;
        std::optional<Transcription> transcription;
        MicrophonePermission::Access microphone = MicrophonePermission::Access::undetermined;
        std::string microphoneStatus;
        bool trusted = false;
        std::optional<std::string> note;
        // Why Continue is shut; none while it is open.
        std::optional<std::string> reason;
        friend bool operator==(const Essentials&, const Essentials&) = default;
    };

    struct FirstTake {
        OnboardingFlow::FirstTakeCopy copy;
        std::string bindID;
        std::string bindTitle;
        std::optional<std::string> bindDetail;
        std::string chord;
        bool capturing = false;
        std::optional<std::string> refusal;
        bool heldElsewhere = false;
        bool refusalRebinds = false;
        // The essentials page comes before it: a Back button.
        bool back = false;
        friend bool operator==(const FirstTake&, const FirstTake&) = default;
    };

    std::variant<Essentials, FirstTake> page;

    // The face of the page for the model's step; its steps must be known.
    static OnboardingPageFace of(const OnboardingModel& model);

    friend bool operator==(const OnboardingPageFace&, const OnboardingPageFace&) = default;
};

} // namespace parlane
