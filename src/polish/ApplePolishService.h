#pragma once
// The polish engine on the operating system's on-device model: one run at a time, the answer relayed from growing
// snapshots as token events, and one session kept warm for the Style a take is about to use (released 300 s after
// the prewarm when no run takes it). State on the main thread; the model's blocking calls run on workers. Linux
// has no on-device model, so every run on the system's ends with the unavailable event.

#include "model/Style.h"
#include "platform/async/AsyncStream.h"
#include "platform/async/Clock.h"
#include "platform/foundation_models/SystemLanguageModel.h"
#include "polish/PolishEngineRouter.h"
#include "polish/PolishStopReason.h"
#include "polish/PolishStreamEvent.h"

#include <QCoro/QCoroTask>

#include <memory>
#include <string>
#include <vector>

namespace parlane {

namespace platform {
class LanguageRecognizer;
class TaskScope;
} // namespace platform

class PolishTimingLog;

class ApplePolishService {
public:
    // How long an untaken warm session is kept.
    static constexpr double idleReleaseSeconds = 300;
    // The fixed start of every prompt, warmed ahead.
    static constexpr const char* promptPrefix = "<transcript>\n";

    // Runs on `model`, the system's on-device model that main made (or a test's). Each run's figures go to
    // `timingLog`, and `languages` tells the transcript's language (for the prompt's examples and the output's
    // checks); its tasks are kept by `scope` too, when given.
    ApplePolishService(std::shared_ptr<platform::SystemLanguageModel> model, platform::Clock& clock,
                       PolishEngineRouter& router, PolishTimingLog& timingLog,
                       const platform::LanguageRecognizer& languages, platform::TaskScope* scope = nullptr);
    ~ApplePolishService();
    ApplePolishService(const ApplePolishService&) = delete;
    ApplePolishService& operator=(const ApplePolishService&) = delete;

    // Cancels a run in progress (reason `cancelled`), starts a new one and returns its events at once.
    platform::AsyncStream<PolishStreamEvent> startPolish(std::string transcript, Style style);
    // Records the reason (the first one wins) and stops the run in progress; nothing without one.
    void cancel(PolishStopReason reason);
    // Builds and warms a session for the Style's English surface and arms the idle release.
    QCoro::Task<void> prewarm(Style style);
    // The warm session when it was built for this surface; the slot is empty afterwards either way.
    std::shared_ptr<platform::LanguageModelSession> takePrewarmedSession(const std::string& systemText,
                                                                         const std::vector<PolishExample>& examples);
    // Stops the run without a reason and drops the warm session.
    void releaseSession();
    // Releases the warm session idleReleaseSeconds from now, when one is held.
    void scheduleIdleRelease();

    // The model it runs on.
    const platform::SystemLanguageModel& model() const;
    bool hasPrewarmedSession() const;
    bool isIdleReleaseArmed() const;
    bool isPolishing() const;
    // What tells the language of a transcript and of the model's answer.
    const platform::LanguageRecognizer& languages() const;

    struct State;

private:
    std::shared_ptr<State> state_;
};

} // namespace parlane
