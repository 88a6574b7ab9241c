#pragma once
// One stretch of speech attributed to one speaker. Each constructed segment gets a fresh identity; copies
// keep it.
#include "platform/base/Uuid.h"

#include <string>
#include <vector>

namespace murmurik {

class TimedSpeakerSegment {
public:
    TimedSpeakerSegment(std::string speakerId, std::vector<float> embedding, float startTimeSeconds,
                        float endTimeSeconds, float qualityScore);

    const parlane::platform::Uuid& id() const { return id_; }
    const std::string& speakerId() const { return speakerId_; }
    // In the online pipeline the embedding model's 256 values for this speaker in the segment's chunk.
    const std::vector<float>& embedding() const { return embedding_; }
    float startTimeSeconds() const { return startTimeSeconds_; }
    float endTimeSeconds() const { return endTimeSeconds_; }
    float qualityScore() const { return qualityScore_; }
    float durationSeconds() const { return endTimeSeconds_ - startTimeSeconds_; }

private:
    parlane::platform::Uuid id_;
    std::string speakerId_;
    std::vector<float> embedding_;
    float startTimeSeconds_;
    float endTimeSeconds_;
    float qualityScore_;
};

} // namespace murmurik
