#pragma once
// The start-up chain, run each time the studio window's root comes on screen: carry choices off retired models,
// remove stray recordings, raise the usage ledger to the history, make sure the preferences record exists
// and decide whether the onboarding sheet opens, and a second later warm the chosen local speech model. Every
// step is safe to run again. A test host runs none of it (with "-ParlaneOpenOnboarding" it only raises the
// sheet). Main thread. Its first steps come before Qt starts: the entry picks the platform and checks the display.

#include "model/STTProvider.h"
#include "platform/base/Environment.h"

#include <QStringList>

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace parlane {

class ParlaneApp;
class RecordingsInUse;
class UserPreferences;

struct StartupEngineState {
    bool hasPreferences = false;
    bool onboardingCompleted = false;
    STTProvider transcriptionProvider = STTProvider::local;
    std::string transcriptionModelID;
    bool systemTranscriberAvailable = false;
    friend bool operator==(const StartupEngineState&, const StartupEngineState&) = default;
};

// What the chain reaches outside the store; the composition root gives the application's.
struct LaunchChainServices {
    // The process's launch arguments; the application's when empty.
    QStringList arguments;
    // Loads the local model when its files are there (the transcription service's prewarm); none when empty.
    std::function<void(const std::string& modelID)> prewarmLocal;
    // The files the process's recorders use, which the sweep leaves alone; none where no recorder runs.
    std::shared_ptr<const RecordingsInUse> recordingsInUse;
};

// The platform plugin the entry asks Qt for: "xcb" in a Wayland session (global keys, synthetic paste and the
// floating panels need X11, so XWayland), none when the user set QT_QPA_PLATFORM or the session is X11.
std::optional<std::string> preferredPlatformPlugin(const platform::Environment& environment);

// Qt's X11 platform aborts the process when no X server answers: the sentence that says so instead, when xcb is the
// one platform Qt will take (its -platform option, else QT_QPA_PLATFORM, else its default) and nothing answers at
// the display named (Qt's -display option, else DISPLAY). When the start may go on: the connection that answered (null
// when none was needed), to hold until Qt has opened its own. `arguments`: the whole line, the program's name first.
std::expected<std::shared_ptr<void>, std::string> checkDisplay(std::span<const char* const> arguments,
                                                               const platform::Environment& environment);

StartupEngineState readStartupEngineState(const UserPreferences& preferences, bool hasPreferences,
                                          bool systemTranscriberAvailable);

void runLaunchChain(ParlaneApp& app, LaunchChainServices services);

// The chain's steps, in order.
void migrateRetiredModels(ParlaneApp& app);
void sweepOrphanedRecordings(ParlaneApp& app, const RecordingsInUse& inUse);
void seedUsageLedger(ParlaneApp& app);
void ensurePreferences(ParlaneApp& app);
void warmUpTranscriptionEngine(ParlaneApp& app, const LaunchChainServices& services);

} // namespace parlane
