#pragma once
// The operating system's speech transcriber. Linux has none, as macOS before
// 26 has none: the system's transcriber reports itself unavailable; tests
// install a fake.

#include <memory>

namespace parlane::platform {

class SpeechTranscriber {
public:
    virtual ~SpeechTranscriber() = default;

    // Whether the system can transcribe at all on this machine.
    virtual bool isAvailable() const = 0;

    static std::shared_ptr<SpeechTranscriber> system();
    // Replaces the system's transcriber; nullptr restores it (tests).
    static void setSystemForTesting(std::shared_ptr<SpeechTranscriber> transcriber);
};

} // namespace parlane::platform
