/*
 * Derives the Models screen's texts, badges and buttons from the shared store's install states and
 * the preferences, and turns toolbar actions into store calls or tasks. The constructor forwards
 * each store signal and every preference change to the single changed() signal, so listeners
 * re-read everything on any of them. prepare() is expected when the screen shows: it loads
 * preferences, the catalogue and the installed set, then picks a first selection. Work that must
 * wait (use, the follow-up of remove) is started through platform::startIn with the services' task
 * scope and kept in tasks_. Lifetime guards stop that work touching the model once it is
 * destroyed, while the shared settings object lets a preference write finish.
 */
#include "studio/screens/ModelsScreenModel.h"

#include "platform/base/AsciiText.h"
#include "app/AppNotifications.h"
#include "catalog/CurrentAvailability.h"
#include "catalog/DownloadDetail.h"
#include "catalog/ModelRegistry.h"
#include "catalog/ModelStoreViewModel.h"
#include "model/UserPreferences.h"
#include "platform/async/NotificationCenter.h"
#include "platform/base/ByteCountText.h"
#include "platform/store/ModelContext.h"
#include "platform/workspace/DesktopOpener.h"

#include <QString>

#include <algorithm>
#include <cctype>

namespace parlane {
namespace {

// The system's words for a removal the file system refused.
std::string removalError(const std::exception& error)
{
    // A filesystem_error's system message for its error code is preferred, ended with a full stop;
    // its what() is used only when that message is empty. Any other exception gives its what() as
    // it stands.
    if (const auto* files = dynamic_cast<const std::filesystem::filesystem_error*>(&error)) {
        std::string reason = files->code().message();
        return reason.empty() ? std::string(files->what()) : reason + ".";
    }
    return error.what();
}

} // namespace

ModelsScreenModel::ModelsScreenModel(platform::ModelContext& context, ModelStoreViewModel& store, Services services,
                                     QObject* parent)
    : QObject(parent), context_(context), store_(store), services_(std::move(services)),
      settings_(std::make_shared<SettingsViewModel>(services_.settings))
{
    // Each of these can change a row, the pane, the disk footer or the notice, so all of them
    // reach listeners as the same changed() signal.
    for (auto signal : {&ModelStoreViewModel::enginesChanged, &ModelStoreViewModel::downloadProgressChanged,
                        &ModelStoreViewModel::downloadingIDsChanged, &ModelStoreViewModel::failuresChanged,
                        &ModelStoreViewModel::installedIDsChanged, &ModelStoreViewModel::diskUsageChanged,
                        &ModelStoreViewModel::noticeChanged})
        connect(&store_, signal, this, &ModelsScreenModel::changed);
    connect(settings_.get(), &SettingsViewModel::preferencesChanged, this, &ModelsScreenModel::changed);
    // A choice made elsewhere (onboarding, another window) moves the badges while the screen shows.
    context_.observe<UserPreferences>(this, [this] { emit changed(); });
}

// Ending the lifetime first makes every guard taken from it false, so a task that still resumes
// skips its work on this model; only then is each kept task cancelled.
ModelsScreenModel::~ModelsScreenModel()
{
    lifetime_.end();
    for (const auto& task : tasks_)
        task.cancel();
}

// ---- derived values

std::optional<Engine> ModelsScreenModel::selectedEngine() const
{
    // A selected id whose engine has left the catalogue falls through to the first engine without
    // clearing selectedID_, so that engine shows again if it returns.
    if (selectedID_)
        if (auto engine = store_.engine(*selectedID_))
            return engine;
    const auto& engines = store_.engines();
    if (engines.empty())
        return std::nullopt;
    return engines.front();
}

bool ModelsScreenModel::isSelected(const Engine& engine) const
{
    const auto shown = selectedEngine();
    return shown && shown->id == engine.id;
}

bool ModelsScreenModel::isInUse(const Engine& engine) const
{
    return Engine::selectedID(engine.role, settings_->preferences().get(), {}) == engine.id;
}

EngineInstallState ModelsScreenModel::state(const Engine& engine) const
{
    return store_.installState(engine);
}

const std::vector<EngineRole>& ModelsScreenModel::listedRoles()
{
    static const std::vector<EngineRole> roles{EngineRole::transcription, EngineRole::polish};
    return roles;
}

std::string ModelsScreenModel::roleTitle(EngineRole role)
{
    switch (role) {
    case EngineRole::transcription: return "Transcription";
    case EngineRole::polish: return "Polish";
    case EngineRole::normalization: return "Normalization";
    }
    return {};
}

std::string ModelsScreenModel::sizeText(const Engine& engine)
{
    // A size of zero or less, such as an unknown one, reads as "—" rather than "0 bytes".
    return engine.sizeBytes >= 1 ? platform::byteCountText(engine.sizeBytes) : "—";
}

std::int64_t ModelsScreenModel::diskBytes() const
{
    std::int64_t bytes = store_.diskUsage();
    // Each in-flight download adds the bytes it has written so far; an id with no progress entry
    // adds nothing. For example, 2 GB installed plus 300 MB written reads as 2.3 GB.
    for (const std::string& id : store_.downloadingIDs())
        if (const auto progress = store_.downloadProgress().find(id); progress != store_.downloadProgress().end())
            bytes += progress->second.bytesWritten;
    return bytes;
}

std::string ModelsScreenModel::countText() const
{
    return std::to_string(store_.engines().size()) + " TOTAL";
}

std::string ModelsScreenModel::rowMeta(const Engine& engine) const
{
    std::string meta = sizeText(engine) + " · " + engine.format;
    switch (state(engine).kind) {
    case EngineInstallState::Kind::unavailable: return meta + " · unavailable";
    case EngineInstallState::Kind::failed: return meta + " · download failed";
    case EngineInstallState::Kind::notInstalled: return meta + " · not installed";
    case EngineInstallState::Kind::downloading:
    case EngineInstallState::Kind::builtIn:
    case EngineInstallState::Kind::installed: break;
    }
    return meta;
}

std::optional<ModelsScreenModel::Badge> ModelsScreenModel::rowBadge(const Engine& engine) const
{
    // Being in use outranks any download badge and BUILT-IN, so the engine in use always shows IN
    // USE even while it downloads.
    if (isInUse(engine))
        return Badge{"IN USE", false};
    const EngineInstallState current = state(engine);
    if (current.kind == EngineInstallState::Kind::downloading) {
        switch (current.progress.phase) {
        // A transfer shows a muted percentage; a stalled download alone among the download phases
        // is unmuted, so it stands out.
        case DownloadPhase::transferring: return Badge{std::to_string(downloadPercent(current.progress)) + "%", true};
        case DownloadPhase::preparing: return Badge{"PREPARING", true};
        case DownloadPhase::stalled: return Badge{"STALLED", false};
        }
    }
    // A system engine this computer does not have is built into nothing here.
    if (engine.isBuiltIn && !engine.unavailableReason)
        return Badge{"BUILT-IN", true};
    return std::nullopt;
}

std::optional<ModelsScreenModel::Button> ModelsScreenModel::useButton(const Engine& engine) const
{
    // The engine in use still gets a button, disabled and with no action, so the toolbar shows why
    // no use button is offered.
    if (isInUse(engine))
        return Button{"In use", false, false, true, Action::none};
    switch (engine.role) {
    case EngineRole::transcription: return Button{"Use for transcription", true, false, false, Action::use};
    case EngineRole::polish: return Button{"Use for polishing", true, false, false, Action::use};
    case EngineRole::normalization: break;
    }
    return std::nullopt;
}

std::vector<ModelsScreenModel::Button> ModelsScreenModel::stateButtons(const Engine& engine) const
{
    const EngineInstallState current = state(engine);
    const Button cancelButton{"Cancel", false, true, false, Action::cancel};
    std::vector<Button> buttons;
    switch (current.kind) {
    // Placeholder buttons like this one are disabled and keep the default Action::none.
    case EngineInstallState::Kind::unavailable: buttons.push_back({"Unavailable", false, false, true}); break;
    case EngineInstallState::Kind::downloading:
        buttons.push_back(cancelButton);
        switch (current.progress.phase) {
        case DownloadPhase::transferring: buttons.push_back({"Downloading…", false, false, true}); break;
        case DownloadPhase::preparing: buttons.push_back({"Preparing…", false, false, true}); break;
        // A stalled download is retried in place through retryDownload, while a failed one is
        // started over with Action::download.
        case DownloadPhase::stalled: buttons.push_back({"Retry", true, false, false, Action::retryStalled}); break;
        }
        break;
    case EngineInstallState::Kind::failed: buttons.push_back({"Retry", true, false, false, Action::download}); break;
    case EngineInstallState::Kind::builtIn:
        if (auto use = useButton(engine))
            buttons.push_back(*use);
        break;
    case EngineInstallState::Kind::installed:
        buttons.push_back({"Remove", false, true, false, Action::remove});
        if (auto use = useButton(engine))
            buttons.push_back(*use);
        break;
    case EngineInstallState::Kind::notInstalled:
        // The size goes into the title, for example "Download 1.2 GB"; an unknown size gives
        // "Download —".
        buttons.push_back({"Download " + sizeText(engine), true, false, false, Action::download});
        break;
    }
    return buttons;
}

std::string ModelsScreenModel::statusText(const Engine& engine) const
{
    if (isInUse(engine))
        return "In use";
    const EngineInstallState current = state(engine);
    switch (current.kind) {
    case EngineInstallState::Kind::unavailable: return "Unavailable";
    case EngineInstallState::Kind::downloading:
        switch (current.progress.phase) {
        case DownloadPhase::transferring: return "Downloading";
        case DownloadPhase::preparing: return "Preparing";
        case DownloadPhase::stalled: return "Stalled";
        }
        break;
    case EngineInstallState::Kind::failed: return "Download failed";
    case EngineInstallState::Kind::builtIn: return "Built-in";
    case EngineInstallState::Kind::installed: return "Installed";
    case EngineInstallState::Kind::notInstalled: return "Not installed";
    }
    return {};
}

std::vector<std::string> ModelsScreenModel::crumb(const Engine& engine) const
{
    return {roleTitle(engine.role), engine.format, sizeText(engine), statusText(engine)};
}

ModelsScreenModel::Stats ModelsScreenModel::stats(const Engine& engine)
{
    return {{"SIZE", sizeText(engine)},
            {"FORMAT", engine.format},
            {"LANGUAGE", engine.languages},
            {"SPEED", engine.speed}};
}

// ---- operations

QCoro::Task<void> ModelsScreenModel::prepare()
{
    // The guard is taken before the await, so a model destroyed during the rescan is noticed
    // afterwards.
    const auto guard = lifetime_.guard();
    if (!settings_->preferences())
        settings_->loadOrCreate(context_);
    if (store_.engines().empty())
        store_.refresh();
    store_.setNotice(std::nullopt);
    co_await store_.refreshInstalled();
    // A selection made while the rescan was awaited, such as a row tap, is kept rather than
    // overwritten.
    if (!guard || selectedID_)
        co_return;
    // The transcription engine in use is preferred; otherwise the first in the catalogue, and with
    // an empty catalogue nothing is selected and no change is emitted.
    if (auto inUse = Engine::selectedID(EngineRole::transcription, settings_->preferences().get(), {}))
        selectedID_ = std::move(inUse);
    else if (!store_.engines().empty())
        selectedID_ = store_.engines().front().id;
    if (selectedID_)
        emit changed();
}

void ModelsScreenModel::select(const Engine& engine)
{
    // Tapping the engine already shown still clears the notice but emits no change of its own.
    const bool moved = selectedID_ != engine.id;
    selectedID_ = engine.id;
    store_.setNotice(std::nullopt);
    if (moved)
        emit changed();
}

void ModelsScreenModel::download(const Engine& engine)
{
    // A notice that asks for a download has been answered.
    store_.setNotice(std::nullopt);
    store_.download(engine);
}

void ModelsScreenModel::cancel(const Engine& engine)
{
    store_.cancelDownload(engine);
}

void ModelsScreenModel::retryStalled(const Engine& engine)
{
    store_.retryDownload(engine);
}

void ModelsScreenModel::use(const Engine& engine)
{
    store_.setNotice(std::nullopt);
    // The task captures the shared settings and a copy of the engine rather than this, so it can
    // run after the model is gone; the context is captured by reference.
    auto body = [settings = settings_, &context = context_, engine](std::stop_token) -> QCoro::Task<void> {
        // A model chosen for polishing that stays unused while polishing is off reads as in use and does nothing.
        if (engine.role == EngineRole::polish && settings->preferences())
            settings->preferences()->setPolishEnabled(true);
        co_await settings->select(engine, context);
    };
    keep(platform::startIn(services_.tasks, std::move(body)));
}

void ModelsScreenModel::remove(const Engine& engine)
{
    const bool wasInUse = isInUse(engine);
    // A refusal is stored as the engine's failure, shown by its row and pane, and the function
    // returns without clearing the notice or rescanning.
    try {
        store_.deleteModel(engine);
    } catch (const std::exception& error) {
        store_.storeFailure(engine.id, "Couldn't remove this model: " + removalError(error));
        return;
    }
    store_.setNotice(std::nullopt);
    // The installed set is rescanned before the hand-off so that reassignRole no longer counts the
    // removed model as installed.
    auto body = [this, guard = lifetime_.guard(), engine, wasInUse](std::stop_token) -> QCoro::Task<void> {
        co_await store_.refreshInstalled();
        if (guard && wasInUse)
            co_await reassignRole(engine);
    };
    keep(platform::startIn(services_.tasks, std::move(body)));
}

QCoro::Task<void> ModelsScreenModel::reassignRole(Engine removed)
{
    const auto guard = lifetime_.guard();
    const auto settings = settings_;
    const EngineRole role = removed.role;
    std::optional<Engine> replacement;
    // A built-in candidate ends the search at once; an installed one is taken only if nothing is
    // chosen yet, and the search goes on in case a built-in follows. For [A installed, B
    // built-in], B takes over. Unavailable candidates and the removed engine are skipped.
    for (const Engine& candidate : store_.engines()) {
        if (candidate.role != role || candidate.id == removed.id || candidate.unavailableReason)
            continue;
        if (candidate.isBuiltIn) {
            replacement = candidate;
            break;
        }
        if (!replacement && store_.installedIDs().contains(candidate.id))
            replacement = candidate;
    }
    // Lowercased so the role name reads inside the sentence, for example "was handling
    // transcription".
    const std::string roleName = platform::asciiLowercased(roleTitle(role));
    if (replacement) {
        co_await settings->select(*replacement, context_);
        // The selection is written even if the model has gone meanwhile; only the notice needs it
        // alive.
        if (guard)
            store_.setNotice(removed.displayName + " was handling " + roleName + ", so " + replacement->displayName +
                             " has taken over.");
        co_return;
    }
    // With no replacement, transcription is cleared to an empty model name and polish to none;
    // other roles are left as they are.
    if (role == EngineRole::transcription)
        co_await settings->setSTTModel("", context_);
    else if (role == EngineRole::polish)
        co_await settings->setPolishModel(std::nullopt, context_);
    if (guard)
        store_.setNotice(removed.displayName + " was handling " + roleName +
                         " and this computer has nothing to fall back to. Download another model to get it working "
                         "again.");
}

void ModelsScreenModel::perform(Action action, const Engine& engine)
{
    switch (action) {
    case Action::none: break;
    case Action::download: download(engine); break;
    case Action::cancel: cancel(engine); break;
    case Action::retryStalled: retryStalled(engine); break;
    case Action::remove: remove(engine); break;
    case Action::use: use(engine); break;
    }
}

bool ModelsScreenModel::offersSetup(const Engine& engine) const
{
    // Every transcription engine offers setup once any transcription engine in the registry runs,
    // not only the shown one.
    return engine.role == EngineRole::transcription && anyTranscriptionEngineRuns(store_.registry());
}

void ModelsScreenModel::openOnboarding()
{
    platform::NotificationCenter::defaultCenter().post(kOpenOnboarding);
}

void ModelsScreenModel::revealModelsFolder()
{
    // The services' folder function, when given, wins over the registry's directory.
    const std::filesystem::path folder =
        services_.modelsFolder ? services_.modelsFolder() : store_.registry().modelsDirectory();
    // Without a file manager the place is said instead, where it can be read and typed.
    auto failed = [this, guard = lifetime_.guard(), folder] {
        if (guard)
            store_.setNotice("No file manager could be started to show the models folder. It is at " +
                             folder.string() + ".");
    };
    if (services_.reveal)
        services_.reveal(folder, std::move(failed));
    else
        platform::revealFile(folder, std::move(failed));
}

QCoro::Task<void> ModelsScreenModel::settleTasks()
{
    // Tasks started while these run are awaited too.
    for (;;) {
        // The search restarts after each await because tasks may have been added or finished
        // meanwhile.
        const auto pending = std::ranges::find_if(tasks_, [](const auto& task) { return !task.isFinished(); });
        if (pending == tasks_.end())
            co_return;
        // The handle is copied because keep() may erase from tasks_ during the await and leave the
        // iterator dangling.
        const auto task = *pending;
        co_await task.value();
    }
}

void ModelsScreenModel::keep(platform::TaskHandle<void> task)
{
    // Finished handles are pruned on each addition, so tasks_ holds only running tasks plus the
    // newest one.
    std::erase_if(tasks_, [](const auto& kept) { return kept.isFinished(); });
    tasks_.push_back(std::move(task));
}

} // namespace parlane
