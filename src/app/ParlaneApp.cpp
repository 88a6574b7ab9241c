#include "app/ParlaneApp.h"

#include "catalog/CurrentAvailability.h"
#include "model/ContainerMigration.h"
#include "model/PendingTakeJournal.h"
#include "model/PersistenceBootstrap.h"
#include "platform/async/CancellationError.h"
#include "platform/async/Clock.h"
#include "platform/clipboard/Clipboard.h"
#include "platform/files/UserFolders.h"
#include "platform/log/Logger.h"
#include "platform/store/ModelContainer.h"

#include <QCoreApplication>

#include <algorithm>

namespace parlane {

std::unique_ptr<platform::ModelContainer> bootstrapStore(const platform::Environment& environment,
                                                         const platform::Library& library,
                                                         const std::filesystem::path& home,
                                                         platform::UserDefaults& defaults, bool dictationRuns)
{
    ContainerMigration::runAtLaunch(environment, library, home, defaults);
    return openPersistentStore(environment, library, defaults, dictationRuns);
}

ParlaneApp::ParlaneApp(const platform::Environment& environment, platform::Library library,
                       platform::UserDefaults& defaults, AppServices services, platform::Clock& clock)
    : environment_(environment), library_(std::move(library)), defaults_(defaults), services_(services),
      sharedModelContainer_(bootstrapStore(environment, library_, services.userFolders.home, defaults,
                                           anyTranscriptionEngineRuns(services.registry))),
      clock_(clock)
{
    if (const auto& store = sharedModelContainer_->file())
        pendingTakes_ = std::make_unique<PendingTakeJournal>(PendingTakeJournal::fileBeside(*store),
                                                             sharedModelContainer_->mainContext());
}

namespace {

// Ends the loop after `seconds` unless stopped first; whether it did.
QCoro::Task<bool> exitAfter(platform::Clock& clock, double seconds, std::stop_token token)
{
    try {
        co_await clock.sleep(seconds, token);
    } catch (const platform::CancellationError&) {
        co_return false;
    }
    platform::Logger("app").error("quitting without waiting any longer for work that ignores its stop");
    QCoreApplication::exit(0);
    co_return true;
}

QCoro::Task<void> closeThenExit(platform::TaskScope& tasks, platform::Clipboard& clipboard, platform::Clock& clock,
                                std::stop_source stopBound, QCoro::Task<bool> bound)
{
    co_await tasks.close();
    // The clipboard is left as the work under way left it (a delivery gives the previous text back first): what we
    // hold there ends with the process unless the desktop's clipboard manager copies it now.
    auto handing = clipboard.handOverToManager(clock);
    co_await std::move(handing);
    stopBound.request_stop();
    // The bound ends too before the loop does, so that nothing is left suspended; the loop ends once.
    const bool ended = co_await std::move(bound);
    if (!ended)
        QCoreApplication::exit(0);
}

} // namespace

void ParlaneApp::quitApplication()
{
    if (std::exchange(quitting_, true))
        return;
    platform::Logger("app").notice("quitting");
    // Neither is spawned: a task of the scope would wait for itself, and the bound must not be cancelled by it.
    auto bound = exitAfter(clock_, kQuitBound, quitBound_.get_token());
    closeThenExit(services_.tasks, services_.clipboard, clock_, quitBound_, std::move(bound));
}

void ParlaneApp::installKeyBinds(TakeCommands& commands, KeyBindActionHooks hooks)
{
    keyBinds_ = registerKeyBindActions(services_.hotKeys, *sharedModelContainer_, commands, std::move(hooks));
}

ParlaneApp::~ParlaneApp()
{
    quitBound_.request_stop();
    // A warm-up still sleeping wakes with the cancellation and does nothing more.
    for (const auto& task : warmUps_)
        task.cancel();
    reconciliation_.cancel();
}

void ParlaneApp::keepReconciliation(platform::TaskHandle<void> task)
{
    reconciliation_.cancel();
    services_.tasks.keep(task);
    reconciliation_ = std::move(task);
}

void ParlaneApp::keep(platform::TaskHandle<void> task)
{
    std::erase_if(warmUps_, [](const auto& kept) { return kept.isFinished(); });
    services_.tasks.keep(task);
    warmUps_.push_back(std::move(task));
}

std::size_t ParlaneApp::runningWarmUps() const
{
    return static_cast<std::size_t>(
        std::count_if(warmUps_.begin(), warmUps_.end(), [](const auto& task) { return !task.isFinished(); }));
}

} // namespace parlane
