#pragma once
// A dry run of a Style on sample text for the Style preview: plan which engine may run, run it on the main thread
// while showing the growing output, then clean and judge the output as a take's polish would. No protected terms,
// no dictionary, no history.

#include "model/ResolvedPolishEngine.h"
#include "model/Style.h"
#include "polish/PolishAcceptanceChecks.h"
#include "polish/RehearsalOutcome.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <variant>

namespace parlane {

class ApplePolishService;
class ModelRegistry;
class PolishService;
class UserPreferences;

// The engines a rehearsal may start; a null one is an engine it does not have.
struct RehearsalEngines {
    PolishService* local = nullptr;
    ApplePolishService* apple = nullptr;
};

class PolishRehearsal {
public:
    PolishRehearsal() = delete;

    // What a preview can do with its sample.
    struct Ready {
        std::string sample; // trimmed
        ResolvedPolishEngine engine;
        friend bool operator==(const Ready&, const Ready&) = default;
    };
    struct Plan {
        // The Style does not polish: the trimmed sample is shown unchanged.
        struct Verbatim {
            std::string text;
            friend bool operator==(const Verbatim&, const Verbatim&) = default;
        };
        // Nothing can be polished; the message says why.
        struct Refused {
            std::string message;
            std::optional<ResolvedPolishEngine> engine;
            friend bool operator==(const Refused&, const Refused&) = default;
        };

        std::variant<Verbatim, Refused, Ready> value;

        const Verbatim* asVerbatim() const { return std::get_if<Verbatim>(&value); }
        const Refused* asRefused() const { return std::get_if<Refused>(&value); }
        const Ready* asReady() const { return std::get_if<Ready>(&value); }

        friend bool operator==(const Plan&, const Plan&) = default;
    };

    using Engines = RehearsalEngines;

    static constexpr std::string_view emptySampleMessage = "Type something into YOU SAY to preview it.";
    static constexpr std::string_view noPreferencesMessage = "No polish engine is configured yet.";
    static constexpr std::string_view emptyOutputMessage =
        "The polish engine returned nothing. Check the engine on the Models screen.";

    // Reads the current engine availability from `registry`: its installed local models and the system's
    // on-device model.
    static Plan plan(const Style& style, std::string_view sample, const UserPreferences* preferences,
                     ModelRegistry& registry);

    // Runs the engine on the sample and judges its output. `onPartial` gets the raw output so far after each
    // token. A stop request on `cancel` is seen before each event and at the end, and gives nothing; the engine's
    // own run is left to end by itself (or to the next start on that engine). Main thread.
    static QCoro::Task<RehearsalOutcome> rehearse(Ready ready, Style style,
                                                  std::function<void(const std::string& partial)> onPartial,
                                                  std::stop_token cancel, Engines engines = {});

    // The judgement of a finished stream of the sample: a take's verdict without protected terms, except that an
    // engine failure and an empty answer are failures with their message rather than fall-backs. `languages` tells
    // the languages of the sample and the answer.
    static RehearsalOutcome judge(const PolishStreamResult& stream, std::string_view sample, const Style& style,
                                  const platform::LanguageRecognizer& languages);
};

} // namespace parlane
