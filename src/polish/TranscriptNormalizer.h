#pragma once
// The loaded model of transcript normalising and its pending idle release. Only the settings clear them (when
// normalising is switched off everywhere); nothing fills them yet. Main thread only.

#include "platform/async/TaskHandle.h"

#include <memory>
#include <optional>

namespace parlane {

class LocalLlmClient;

class TranscriptNormalizer {
public:
    TranscriptNormalizer() = default;
    ~TranscriptNormalizer();
    TranscriptNormalizer(const TranscriptNormalizer&) = delete;
    TranscriptNormalizer& operator=(const TranscriptNormalizer&) = delete;

    std::shared_ptr<LocalLlmClient> client;
    std::optional<platform::TaskHandle<void>> idleUnloadTask;
};

} // namespace parlane
