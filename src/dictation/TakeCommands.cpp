/*
 * Turns user requests into calls on the take panel, the recording coordinator and text delivery.
 * start, toggle, finish, cancel and togglePause route to the panel after checking the coordinator.
 * pasteLastResult and repolishLast both begin from latestSession, the take with the newest
 * createdAt. A re-polish keeps its view model in repolishing_ and hands its ending to
 * finishRepolish on the task scope. finishRepolish compares that pointer to tell the current run
 * from a superseded one, and uses lifetime_ to notice that the commands are gone.
 */
#include "dictation/TakeCommands.h"

#include "dictation/RecordingCoordinator.h"
#include "dictation/SessionViewModel.h"
#include "dictation/TextDelivery.h"
#include "model/DictationSession.h"
#include "model/StyleRoster.h"
#include "model/WordReplacement.h"
#include "platform/async/TaskScope.h"
#include "platform/store/ModelContainer.h"
#include "platform/workspace/Workspace.h"

namespace parlane {

TakeCommands::TakeCommands(RecordingCoordinator& coordinator, TakePanel& panel, platform::Workspace& workspace,
                           TextDelivery& delivery, PolishEngines engines, platform::TaskScope* tasks)
    : coordinator_(coordinator), panel_(panel), workspace_(workspace), delivery_(delivery), engines_(engines),
      tasks_(tasks)
{
}

TakeCommands::~TakeCommands()
{
    // The lifetime ends first, so a finishRepolish still suspended finds its guard dead and
    // returns without touching any member.
    lifetime_.end();
    if (repolishing_)
        repolishing_->polishTask().cancel();
}

void TakeCommands::start(platform::ModelContainer& container, bool transcriptOnly)
{
    // Both listed results return, so any other value falls out of the switch and does nothing.
    switch (coordinator_.requestTake(transcriptOnly)) {
    case TakeRequest::newTake: panel_.show(container, workspace_.frontmostApplication()); return;
    case TakeRequest::alreadyUp: panel_.frontPanel(); return;
    }
}

void TakeCommands::toggle(platform::ModelContainer& container, bool transcriptOnly)
{
    if (coordinator_.isRecording())
        panel_.finishTake();
    else
        start(container, transcriptOnly);
}

void TakeCommands::finish()
{
    if (coordinator_.isRecording())
        panel_.finishTake();
}

void TakeCommands::cancel()
{
    if (coordinator_.isRecording())
        panel_.cancelTake();
}

void TakeCommands::togglePause()
{
    if (coordinator_.isRecording())
        panel_.togglePauseTake();
}

std::shared_ptr<DictationSession> TakeCommands::latestSession(platform::ModelContainer& container)
{
    try {
        auto newest = container.mainContext().fetch(
            platform::FetchDescriptor<DictationSession>().sortBy("createdAt", platform::SortOrder::reverse).limit(1));
        // The reverse createdAt order with limit(1) leaves at most one row, the newest.
        return newest.empty() ? nullptr : newest.front();
    } catch (const std::exception&) {
        return nullptr;
    }
}

void TakeCommands::pasteLastResult(platform::ModelContainer& container)
{
    const auto session = latestSession(container);
    if (!session)
        return;
    const auto preferences = fetchPreferences(container.mainContext());
    // Without a preferences record the text is kept on the clipboard.
    const bool keep = preferences ? preferences->alwaysCopyToClipboardOrDefault() : true;
    // Started once: the text goes on as it is, not copied again on the main thread (it may be tens of MiB).
    platform::startIn(tasks_,
                      [&delivery = delivery_, text = session->editedText(), target = workspace_.frontmostApplication(),
                       keep](std::stop_token) mutable {
                          // The true argument forces the paste whatever the auto-paste preference
                          // says.
                          return delivery.deliver(std::move(text), target, true, keep);
                      });
}

void TakeCommands::repolishLast(platform::ModelContainer& container)
{
    // The take's own phase and polish are not ours to move or cancel.
    if (coordinator_.isRecording())
        return;
    const auto session = latestSession(container);
    // An empty raw transcript gives the polish nothing to work on, so the phase, the save and the
    // delivery are all skipped.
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
    // The target is taken now, before the polish runs, so the text goes to the application that
    // was in front when it was asked for, even if focus moves.
    auto callerApp = workspace_.frontmostApplication();

    // The older re-polish gives way before the newer starts: cancelled, it records nothing, and its ending finds
    // another re-polish running.
    if (repolishing_)
        repolishing_->polishTask().cancel();
    auto model = std::make_shared<SessionViewModel>(session, engines_, tasks_);
    repolishing_ = model;
    // The phase is set before the polish starts, so observers see polishing for the whole run;
    // finishRepolish moves it back to idle.
    coordinator_.setPhase(CapturePhase::polishing);
    model->startRepolish(preferences, std::move(replacements), std::nullopt, context);
    platform::startIn(tasks_, [this, model, &context, preferences, callerApp = std::move(callerApp)](std::stop_token) {
        return finishRepolish(model, context, preferences, callerApp);
    });
}

QCoro::Task<void> TakeCommands::finishRepolish(std::shared_ptr<SessionViewModel> model, platform::ModelContext& context,
                                               std::shared_ptr<UserPreferences> preferences,
                                               std::optional<platform::RunningApplication> callerApp)
{
    const auto guard = lifetime_.guard();
    const auto running = model->polishTask();
    try {
        auto done = running.value();
        co_await std::move(done);
    } catch (const std::exception&) {
        // A failed run recorded nothing; what the take holds is delivered as it is.
    }
    // A dead guard means the commands are gone. A different repolishing_ means a newer re-polish
    // owns the phase, the save and the delivery.
    if (!guard || repolishing_ != model)
        co_return;
    repolishing_.reset();
    // A take started meanwhile owns the phase; idle now would stop its waveform.
    if (!coordinator_.isRecording())
        coordinator_.setPhase(CapturePhase::idle);
    try {
        context.save();
    } catch (const std::exception&) {
        // The changes stay in the context for the next save.
    }
    auto delivering =
        delivery_.deliver(model->session()->editedText(), std::move(callerApp), preferences->autoPasteOrDefault(),
                          preferences->alwaysCopyToClipboardOrDefault());
    co_await std::move(delivering);
}

const std::shared_ptr<SessionViewModel>& TakeCommands::repolishing() const
{
    return repolishing_;
}

} // namespace parlane
