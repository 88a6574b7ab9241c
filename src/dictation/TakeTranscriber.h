#pragma once
// What the take pipeline asks to turn its recording into text.

#include "dictation/TranscriptionResult.h"

#include <QCoro/QCoroTask>

#include <filesystem>
#include <stop_token>
#include <string>

namespace parlane {

class AppleTranscriptionService;
class TranscriptionService;

class TakeTranscriber {
public:
    virtual ~TakeTranscriber() = default;
    // Errors of the chosen service come back unchanged.
    virtual QCoro::Task<TranscriptionResult> transcribe(std::filesystem::path url, bool usesAppleSpeech,
                                                        std::string modelID, std::stop_token token = {}) = 0;
};

// Routes the take to the operating system's transcriber or to the Parakeet service (the given ones, else the
// application's shared instances at the time of the call).
class LiveTranscriber final : public TakeTranscriber {
public:
    explicit LiveTranscriber(TranscriptionService* parakeet = nullptr, AppleTranscriptionService* apple = nullptr)
        : parakeet_(parakeet), apple_(apple)
    {
    }
    QCoro::Task<TranscriptionResult> transcribe(std::filesystem::path url, bool usesAppleSpeech, std::string modelID,
                                                std::stop_token token = {}) override;

private:
    TranscriptionService* parakeet_;
    AppleTranscriptionService* apple_;
};

} // namespace parlane
