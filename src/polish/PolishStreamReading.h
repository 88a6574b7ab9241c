#pragma once

#include "platform/async/AsyncStream.h"
#include "polish/PolishAcceptanceChecks.h"
#include "polish/PolishStreamEvent.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>
#include <stop_token>
#include <string>

namespace parlane {

// Reads a polish run's events to the end of its stream (main thread). `onText` gets the raw text so far after each
// token. A stop request, seen before each event is handled and at the end, gives none; it ends only this read, not
// the engine's run.
QCoro::Task<std::optional<PolishStreamResult>> readPolishEvents(
    platform::AsyncStream<PolishStreamEvent> stream, std::stop_token stop,
    std::function<void(const std::string& text)> onText = nullptr);

} // namespace parlane
