#pragma once
// One polish on the local service: load, prompt, the model's pieces turned into token events (think blocks and
// chat markers removed, the tail held back), the cap, the budget and cancellation, one closing event or none,
// and the timing record.

#include "model/Style.h"
#include "platform/async/AsyncStream.h"
#include "platform/async/Clock.h"
#include "polish/PolishService.h"
#include "polish/PolishStopSignal.h"
#include "polish/PolishStreamEvent.h"

#include <QCoro/QCoroTask>

#include <memory>
#include <stop_token>
#include <string>

namespace parlane {

struct LocalPolishRunInputs {
    platform::AsyncStream<PolishStreamEvent> events;
    std::string modelID;
    platform::Clock::Instant start;
    std::string transcript;
    Style style;
    int cap = 0;
    double budget = 0; // seconds
    std::shared_ptr<PolishStopSignal> stop;
};

// Never fails: every failure becomes an event, and the stream is always finished. `token` is the run's
// cancellation.
QCoro::Task<void> runLocalPolish(std::shared_ptr<PolishService::State> service, LocalPolishRunInputs inputs,
                                 std::stop_token token);

} // namespace parlane
