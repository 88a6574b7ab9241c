#pragma once
// One stored take as the History screen's detail pane shows it, and its re-polish: the stored transcript goes
// through the take's polish evaluation again (with a chosen Style or the current one), its partial text is shown
// while it streams, and unless the re-polish is cancelled an accepted rewrite replaces the old polish, while a
// fallback keeps it and notes why. Main thread; each property's signal fires only on a real change.

#include "dictation/PolishEngines.h"
#include "model/DictationSession.h"
#include "model/Style.h"
#include "model/UserPreferences.h"
#include "model/WordReplacement.h"
#include "platform/async/Lifetime.h"
#include "platform/async/TaskHandle.h"

#include <QCoro/QCoroTask>
#include <QObject>

#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace parlane {

namespace platform {
class ModelContext;
class TaskScope;
} // namespace platform

// A view model that goes cancels its re-polish, which then records nothing: an owner that wants the outcome to reach
// the take after it has let go (the History pane, the re-polish key bind) holds the view model until the re-polish
// ends.
class SessionViewModel : public QObject {
    Q_OBJECT
public:
    // `engines` run the re-polishes.
    // A re-polish is kept by `tasks` too, when given.
    SessionViewModel(std::shared_ptr<DictationSession> session, PolishEngines engines,
                     platform::TaskScope* tasks = nullptr, QObject* parent = nullptr);
    // Cancels a running re-polish: it records nothing.
    ~SessionViewModel() override;

    const std::shared_ptr<DictationSession>& session() const { return session_; }
    bool isPolishing() const { return isPolishing_; }
    // The raw text the running re-polish has streamed so far; empty when none runs.
    const std::string& polishingTokens() const { return polishingTokens_; }
    // The last re-polish started (kept after it ends); invalid before the first.
    const platform::TaskHandle<void>& polishTask() const { return polishTask_; }

    // Notifies only when a different record is set.
    void setSession(std::shared_ptr<DictationSession> session);

    // Cancels the running re-polish, shows polishing at once and starts `repolish` as `polishTask`. When it has
    // recorded an outcome onto a take that is still stored, the context is saved (a failed save is ignored); a take
    // deleted meanwhile gets nothing written. The context must outlive the re-polish.
    void startRepolish(std::shared_ptr<UserPreferences> preferences,
                       std::vector<std::shared_ptr<WordReplacement>> replacements, std::optional<Style> style,
                       platform::ModelContext& context);

    // Polishes the record's stored transcript after the before-polish dictionary pass (no hits counted) with
    // `style`, else the preferences' current or default Style. Unless `stop` is requested first, records one
    // outcome followed by the after-polish dictionary pass (no hits counted); a fallback keeps a polish the take
    // already holds and records only its reason and detail (DictationSession::recordRepolish). A Style without a prompt profile, a
    // blank transcript or a record deleted meanwhile records nothing. Gives whether it recorded. Always ends with
    // `isPolishing` false and `polishingTokens` empty, unless a newer re-polish has started meanwhile. Does not
    // save and never fails. The context is used only before the first suspension.
    QCoro::Task<bool> repolish(std::shared_ptr<UserPreferences> preferences,
                               std::vector<std::shared_ptr<WordReplacement>> replacements, std::optional<Style> style,
                               platform::ModelContext& context, std::stop_token stop = {});

signals:
    void sessionChanged();
    void isPolishingChanged(bool polishing);
    void polishingTokensChanged(const std::string& tokens);
    void polishTaskChanged();

private:
    // `repolish`, then the save of what it recorded.
    QCoro::Task<void> repolishAndSave(std::shared_ptr<UserPreferences> preferences,
                                      std::vector<std::shared_ptr<WordReplacement>> replacements,
                                      std::optional<Style> style, platform::ModelContext& context,
                                      std::stop_token stop);
    void setIsPolishing(bool polishing);
    void setPolishingTokens(std::string tokens);

    std::shared_ptr<DictationSession> session_;
    PolishEngines engines_;
    platform::TaskScope* tasks_;
    bool isPolishing_ = false;
    std::string polishingTokens_;
    platform::TaskHandle<void> polishTask_;
    // Counts re-polishes begun, so that a cancelled one leaves a newer one's state alone.
    std::uint64_t repolishes_ = 0;
    // Ended first when the view model goes: a re-polish checks its guard before it touches the view model.
    platform::Lifetime lifetime_;
};

} // namespace parlane
