/*
 * Runs the application's start-up steps, and the two checks the entry makes before Qt starts.
 * runLaunchChain fills in the launch arguments and stops early on a test host. Otherwise it calls
 * migrateRetiredModels, sweepOrphanedRecordings, seedUsageLedger, ensurePreferences and
 * warmUpTranscriptionEngine in that order, each working through the shared model container's main
 * context. The ledger reconciliation and the model warm-up are spawned tasks the app keeps, so the
 * chain returns without waiting on them. preferredPlatformPlugin and checkDisplay read only the
 * environment and the argument list.
 */
#include "app/LaunchChain.h"

#include "app/CommandLine.h"
#include "app/OnboardingFlow.h"
#include "app/OrphanSweep.h"
#include "app/ParlaneApp.h"
#include "catalog/ModelRegistry.h"
#include "dictation/AudioRecorder.h"
#include "model/TestHost.h"
#include "model/UsageLedger.h"
#include "model/UserPreferences.h"
#include "platform/async/CancellationError.h"
#include "platform/async/Clock.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/log/TaggedLine.h"
#include "platform/store/ModelContainer.h"
#include "platform/workspace/DesktopPresence.h"

#include <QCoreApplication>

#include <memory>

namespace parlane {

namespace {

// Tag on every line this file prints, so the launch messages share one name.
constexpr const char* kTag = "ParlaneApp";

// Joins with a comma and a space: {"a", "b"} gives "a, b", and an empty list gives an empty
// string.
std::string joined(const std::vector<std::string>& items)
{
    std::string text;
    for (const auto& item : items) {
        if (!text.empty())
            text += ", ";
        text += item;
    }
    return text;
}

// The first UserPreferences row in the context, or null when there is none or the fetch throws;
// with several rows, only the first is used.
std::shared_ptr<UserPreferences> firstPreferences(platform::ModelContext& context)
{
    try {
        auto rows = context.fetch<UserPreferences>();
        if (!rows.empty())
            return rows.front();
    } catch (...) {
        // A failed fetch counts as no record.
    }
    return nullptr;
}

} // namespace

// Any QT_QPA_PLATFORM, even an empty one, wins, because only its presence is tested. Otherwise
// XDG_SESSION_TYPE "wayland" or any WAYLAND_DISPLAY gives "xcb".
std::optional<std::string> preferredPlatformPlugin(const platform::Environment& environment)
{
    if (environment.contains("QT_QPA_PLATFORM"))
        return std::nullopt;
    const auto session = environment.find("XDG_SESSION_TYPE");
    if ((session != environment.end() && session->second == "wayland") || environment.contains("WAYLAND_DISPLAY"))
        return "xcb";
    return std::nullopt;
}

std::expected<std::shared_ptr<void>, std::string> checkDisplay(std::span<const char* const> arguments,
                                                               const platform::Environment& environment)
{
    // Gives an empty string for an absent variable, so an unset variable and an empty one read the
    // same.
    const auto variable = [&](const char* name) {
        const auto found = environment.find(name);
        return found == environment.end() ? std::string() : found->second;
    };
    // The -platform option wins over QT_QPA_PLATFORM; a value such as "xcb:foo" is cut to "xcb" on
    // the next line.
    std::string plugin = CommandLine::qtOption(arguments, "platform").value_or(variable("QT_QPA_PLATFORM"));
    // Its options follow a colon; a list with another platform after a semicolon is Qt's to try.
    plugin = plugin.substr(0, plugin.find(':'));
    // A named platform other than xcb, such as "wayland", needs no X server, so the start goes on
    // with a null connection. An empty name means Qt's default and is checked like xcb.
    if (!plugin.empty() && plugin != "xcb")
        return nullptr;
    const auto named = CommandLine::qtOption(arguments, "display");
    const std::string display = named ? *named : variable("DISPLAY");
    if (auto connection = platform::openXDisplay(display))
        return connection;
    // The message names the display, or says DISPLAY is unset when the name is empty.
    const std::string which = display.empty() ? std::string("(DISPLAY is not set)") : display;
    // In a Wayland session there is a graphical session: what is missing is its X server.
    const bool wayland = !variable("WAYLAND_DISPLAY").empty() || variable("XDG_SESSION_TYPE") == "wayland";
    return std::unexpected("cannot open the X display " + which + "; Parlane " +
                           (wayland ? "runs on X11, and needs XWayland in a Wayland session."
                                    : "needs a graphical session."));
}

StartupEngineState readStartupEngineState(const UserPreferences& preferences, bool hasPreferences,
                                          bool systemTranscriberAvailable)
{
    return StartupEngineState{hasPreferences, preferences.onboardingCompleted(), preferences.sttProviderChoice(),
                              preferences.selectedSTTModelID(), systemTranscriberAvailable};
}

void runLaunchChain(ParlaneApp& app, LaunchChainServices services)
{
    // An empty list means no arguments were given, so the running application's are used; without
    // a QCoreApplication it stays empty.
    if (services.arguments.isEmpty() && QCoreApplication::instance())
        services.arguments = QCoreApplication::arguments();
    // A test host runs no step and leaves its store untouched; only the open-onboarding argument
    // is honoured.
    if (isTestHost(app.environment())) {
        if (services.arguments.contains(QString::fromLatin1(kOpenOnboardingArgument)))
            app.showOnboarding().set(true);
        return;
    }
    migrateRetiredModels(app);
    // With no in-use set given, an empty one is passed, so the sweep has no recorder files to
    // leave alone.
    const RecordingsInUse noRecorder;
    sweepOrphanedRecordings(app, services.recordingsInUse ? *services.recordingsInUse : noRecorder);
    seedUsageLedger(app);
    ensurePreferences(app);
    warmUpTranscriptionEngine(app, services);
}

void migrateRetiredModels(ParlaneApp& app)
{
    // changes lists the selections the registry moved; when nothing moved, the models directory is
    // not scanned for retired files either.
    const auto changes = ModelRegistry::migrateRetiredSelections(app.sharedModelContainer().mainContext());
    if (changes.empty())
        return;
    platform::printTaggedLine(kTag, "retired models migrated: " + joined(changes));
    const auto files = ModelRegistry::retiredModelFiles(app.services().registry.modelsDirectory());
    if (files.empty())
        return;
    std::vector<std::string> names;
    // Only file names are printed, not full paths.
    for (const auto& file : files)
        names.push_back(file.filename().string());
    platform::printTaggedLine(kTag, "retired model files still on disk: " + joined(names));
}

void sweepOrphanedRecordings(ParlaneApp& app, const RecordingsInUse& inUse)
{
    const auto removed = sweepOrphanRecordings(app.sharedModelContainer().mainContext(),
                                               AudioRecorder::recordingsFolderURL(app.library()), app.defaults(),
                                               app.library().root, inUse);
    if (!removed.empty())
        platform::printTaggedLine(kTag, "orphaned recordings removed: " + std::to_string(removed.size()));
}

void seedUsageLedger(ParlaneApp& app)
{
    // The history is read on a worker: a long one must not hold up the window's first frame.
    auto& context = app.sharedModelContainer().mainContext();
    auto& defaults = app.defaults();
    // The task captures the context and the defaults by reference and the app keeps it, so both
    // must outlive the task. A reconciliation that raised nothing (days below 1) prints nothing.
    app.keepReconciliation(platform::spawn([&context, &defaults](std::stop_token token) -> QCoro::Task<void> {
        std::int64_t days = 0;
        try {
            days = co_await reconcileUsageLedgerAside(context, defaults, token);
        } catch (const platform::CancellationError&) {
            co_return; // the application is going
        }
        if (days >= 1)
            platform::printTaggedLine(kTag, "usage ledger raised to match history: " + std::to_string(days) + " days");
    }));
}

void ensurePreferences(ParlaneApp& app)
{
    auto& context = app.sharedModelContainer().mainContext();
    // hasPreferences records whether a record existed before this run, so a record created below
    // still counts as absent when deciding on onboarding.
    auto preferences = firstPreferences(context);
    const bool hasPreferences = preferences != nullptr;
    if (!preferences) {
        // A missing record is created and inserted, so the behaviors and the later steps always
        // get one.
        preferences = std::make_shared<UserPreferences>();
        context.insert(preferences);
        try {
            context.save();
        } catch (...) {
            // The new record stays in the context for this run.
        }
    }
    // The behaviors sync to the record whether it was found or just created.
    app.behaviors().sync(preferences.get());

    const bool systemAvailable = app.services().registry.systemEngines().transcriber->isAvailable();
    const auto state = readStartupEngineState(*preferences, hasPreferences, systemAvailable);
    // Ready means onboarding was completed, or the system provider is chosen and available, or a
    // local model is selected. Example: a local provider with an empty model ID and onboarding not
    // completed opens the sheet; a record created in this run opens it in every case.
    const bool ready = state.onboardingCompleted ||
                       (state.transcriptionProvider == STTProvider::apple && state.systemTranscriberAvailable) ||
                       (state.transcriptionProvider == STTProvider::local && !state.transcriptionModelID.empty());
    if (!(state.hasPreferences && ready))
        app.showOnboarding().set(true);
}

void warmUpTranscriptionEngine(ParlaneApp& app, const LaunchChainServices& services)
{
    // The record is fetched again from the context rather than passed on from ensurePreferences.
    const auto preferences = firstPreferences(app.sharedModelContainer().mainContext());
    const auto target = OnboardingFlow::warmUpEngine(preferences.get());
    // The system's transcription service is made with the application, so it has nothing to warm.
    if (!target || target->kind != TranscriptionWarmUp::Kind::local || !services.prewarmLocal)
        return;
    // The callback and the model ID are copied into the closure, so it does not depend on services
    // after this function returns.
    auto warm = [prewarm = services.prewarmLocal, modelID = target->modelID] { prewarm(modelID); };

    platform::Clock& clock = app.clock();
    app.keep(platform::spawn([&clock, warm](std::stop_token token) -> QCoro::Task<void> {
        try {
            // Delays the warm-up by 1.0 on the app's clock; a cancellation is caught here so that
            // the stop check below decides.
            co_await clock.sleep(1.0, token);
        } catch (const platform::CancellationError&) {
        }
        // Cancelled only when the application goes: then nothing is warmed.
        if (!token.stop_requested())
            warm();
    }));
}

} // namespace parlane
