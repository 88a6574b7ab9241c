#pragma once
// What the take pipeline asks to turn its recording into text.

#include "dictation/TakeFailure.h"
#include "dictation/TranscriptionResult.h"

#include <QCoro/QCoroTask>

#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>

namespace parlane {

class AppleTranscriptionService;
class ModelRegistry;
class TranscriptionService;

class TakeTranscriber {
public:
    virtual ~TakeTranscriber() = default;
    // Errors of the chosen service come back unchanged.
    virtual QCoro::Task<TranscriptionResult> transcribe(std::filesystem::path url, bool usesAppleSpeech,
                                                        std::string modelID, std::stop_token token = {}) = 0;
    // Why a take on this engine must not start (asked before the microphone opens); none when it may.
    virtual std::optional<TakeFailure> refusal(bool /*usesAppleSpeech*/, const std::string& /*modelID*/)
    {
        return std::nullopt;
    }
};

// Routes the take to the operating system's transcriber or to the Parakeet service; the catalogue's models come
// from the registry. All three must outlive the transcriber.
class LiveTranscriber final : public TakeTranscriber {
public:
    LiveTranscriber(TranscriptionService& parakeet, AppleTranscriptionService& apple, ModelRegistry& registry)
        : parakeet_(parakeet), apple_(apple), registry_(registry)
    {
    }
    QCoro::Task<TranscriptionResult> transcribe(std::filesystem::path url, bool usesAppleSpeech, std::string modelID,
                                                std::stop_token token = {}) override;
    // Refuses an engine that is not chosen or cannot run on this machine.
    std::optional<TakeFailure> refusal(bool usesAppleSpeech, const std::string& modelID) override;

private:
    TranscriptionService& parakeet_;
    AppleTranscriptionService& apple_;
    ModelRegistry& registry_;
};

} // namespace parlane
