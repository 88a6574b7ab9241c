#include "dictation/KeyBindActions.h"

#include "dictation/KeyBind.h"
#include "dictation/KeyBinds.h"
#include "dictation/RecordingCoordinator.h"
#include "dictation/RecordingPanelManager.h"
#include "dictation/SessionViewModel.h"
#include "dictation/TextDelivery.h"
#include "model/DictationSession.h"
#include "model/StyleRoster.h"
#include "model/WordReplacement.h"
#include "platform/async/NotificationCenter.h"
#include "platform/async/TaskHandle.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/hotkeys/HotKeyKit.h"
#include "platform/store/ModelContainer.h"
#include "platform/workspace/Workspace.h"
#include "polish/ApplePolishService.h"
#include "polish/PolishService.h"

#include <QPointer>

namespace parlane {

namespace {

// Keeps the running re-polish's view model alive until that re-polish ends. Never destroyed, so a re-polish
// running at exit is not torn down after the application's objects are gone.
std::shared_ptr<SessionViewModel>& holder = *new std::shared_ptr<SessionViewModel>();

const KeyBind& bindNamed(std::string_view id)
{
    for (const auto& bind : KeyBind::all())
        if (bind.id() == id)
            return bind;
    throw std::logic_error("no key bind " + std::string(id));
}

// Waits for the re-polish, then ends it: phase, save, delivery. A re-polish superseded meanwhile does none of it.
QCoro::Task<void> finishRepolish(std::shared_ptr<SessionViewModel> model, QPointer<platform::ModelContext> context,
                                 std::shared_ptr<UserPreferences> preferences,
                                 std::optional<platform::RunningApplication> callerApp, TextDelivery* delivery)
{
    const auto running = model->polishTask();
    try {
        auto done = running.value();
        co_await std::move(done);
    } catch (const std::exception&) {
        // A failed run recorded nothing; what the take holds is delivered as it is.
    }
    if (holder != model)
        co_return;
    holder.reset();
    auto& coordinator = RecordingCoordinator::shared();
    // A take started meanwhile owns the phase; idle now would stop its waveform.
    if (!coordinator.isRecording())
        coordinator.setPhase(CapturePhase::idle);
    if (context) {
        try {
            context->save();
        } catch (const std::exception&) {
            // The changes stay in the context for the next save.
        }
    }
    delivery->deliver(model->session()->editedText(), callerApp, preferences->autoPasteOrDefault(),
                      preferences->alwaysCopyToClipboardOrDefault());
}

} // namespace

KeyBindRegistration registerKeyBindActions(platform::ModelContainer& container, KeyBindActionHooks hooks)
{
    retireCollidingDefaults(platform::UserDefaults::standard());
    auto& kit = platform::HotKeyKit::shared();
    KeyBindRegistration registration;
    const auto add = [&](std::string_view id, std::function<void()> action) {
        registration.connections.push_back(kit.onKeyUp(bindNamed(id).name, std::move(action)));
    };
    auto* store = &container;
    add("startRecording", [store] { toggleTakeFromBind(*store, false); });
    add("startTranscriptOnly", [store] { toggleTakeFromBind(*store, true); });
    add("cycleStyle", [store, show = hooks.showStyleHUD] { cycleStyleFromBind(*store, show); });
    add("finishRecording", [] { postWhileTakeUp(kStopRecordSheet); });
    add("cancelRecording", [] { postWhileTakeUp(kCancelRecordSheet); });
    add("pauseRecording", [] { postWhileTakeUp(kTogglePauseRecording); });
    add("pasteLastResult", [store] { pasteLastResult(*store); });
    add("openHistory", [open = hooks.openHistory] {
        if (open)
            open();
    });
    add("repolishLast", [store] { repolishLast(*store); });
    setInTakeBindsEnabled(false);
    return registration;
}

void toggleTakeFromBind(platform::ModelContainer& container, bool transcriptOnly, platform::Workspace& workspace)
{
    auto& coordinator = RecordingCoordinator::shared();
    if (coordinator.isRecording()) {
        platform::NotificationCenter::defaultCenter().post(kStopRecordSheet);
        return;
    }
    auto* panels = RecordingPanelManager::shared();
    if (!panels)
        return;
    switch (coordinator.requestTake(transcriptOnly)) {
    case TakeRequest::alreadyUp: panels->frontPanel(); return;
    case TakeRequest::newTake: panels->show(container, workspace.frontmostApplication()); return;
    }
}

void toggleTakeFromBind(platform::ModelContainer& container, bool transcriptOnly)
{
    toggleTakeFromBind(container, transcriptOnly, platform::Workspace::shared());
}

void cycleStyleFromBind(platform::ModelContainer& container, const std::function<void(const Style&)>& showStyleHUD)
{
    auto& context = container.mainContext();
    const auto preferences = fetchPreferences(context);
    if (!preferences)
        return;
    const auto next = preferences->cycleCurrentStyle(StyleRoster::cycleList(context));
    try {
        context.save();
    } catch (const std::exception&) {
        // The change stays pending for the next save; the HUD still shows the new Style.
    }
    const Style style = StyleRoster::resolve(next, context);
    if (showStyleHUD)
        showStyleHUD(style);
}

void postWhileTakeUp(const char* name)
{
    if (RecordingCoordinator::shared().isRecording())
        platform::NotificationCenter::defaultCenter().post(name);
}

std::shared_ptr<DictationSession> latestSession(platform::ModelContainer& container)
{
    try {
        auto newest = container.mainContext().fetch(
            platform::FetchDescriptor<DictationSession>().sortBy("createdAt", platform::SortOrder::reverse).limit(1));
        return newest.empty() ? nullptr : newest.front();
    } catch (const std::exception&) {
        return nullptr;
    }
}

void pasteLastResult(platform::ModelContainer& container, TextDelivery& delivery, platform::Workspace& workspace)
{
    const auto session = latestSession(container);
    if (!session)
        return;
    const auto preferences = fetchPreferences(container.mainContext());
    const bool keep = preferences ? preferences->alwaysCopyToClipboardOrDefault() : true;
    delivery.deliver(session->editedText(), workspace.frontmostApplication(), true, keep);
}

void pasteLastResult(platform::ModelContainer& container)
{
    pasteLastResult(container, TextDelivery::shared(), platform::Workspace::shared());
}

void repolishLast(platform::ModelContainer& container, TextDelivery& delivery, platform::Workspace& workspace)
{
    auto& coordinator = RecordingCoordinator::shared();
    // The take's own phase and polish are not ours to move or cancel.
    if (coordinator.isRecording())
        return;
    const auto session = latestSession(container);
    if (!session || session->rawTranscript().empty())
        return;
    auto& context = container.mainContext();
    const auto preferences = fetchPreferences(context);
    if (!preferences)
        return;
    std::vector<std::shared_ptr<WordReplacement>> replacements;
    try {
        replacements = context.fetch(platform::FetchDescriptor<WordReplacement>());
    } catch (const std::exception&) {
        // Polished without the dictionary.
    }
    auto callerApp = workspace.frontmostApplication();

    // The older re-polish gives way before the newer starts: cancelled, it records nothing, and its ending finds
    // the holder taken.
    if (holder)
        holder->polishTask().cancel();
    auto model =
        std::make_shared<SessionViewModel>(session, PolishEngines{PolishService::shared(), ApplePolishService::shared()});
    holder = model;
    coordinator.setPhase(CapturePhase::polishing);
    model->startRepolish(preferences, std::move(replacements), std::nullopt, context);
    platform::spawn(
        [model, store = QPointer<platform::ModelContext>(&context), preferences, callerApp = std::move(callerApp),
         target = &delivery](std::stop_token) { return finishRepolish(model, store, preferences, callerApp, target); });
}

void repolishLast(platform::ModelContainer& container)
{
    repolishLast(container, TextDelivery::shared(), platform::Workspace::shared());
}

const std::shared_ptr<SessionViewModel>& repolishHolder()
{
    return holder;
}

} // namespace parlane
