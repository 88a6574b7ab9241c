/*
 * Builds a segment, draws a new random identity for it, and moves the speaker id and embedding
 * into place.
 */
#include "speech/diarization/online/TimedSpeakerSegment.h"

namespace murmurik {

TimedSpeakerSegment::TimedSpeakerSegment(std::string speakerId, std::vector<float> embedding, float startTimeSeconds,
                                         float endTimeSeconds, float qualityScore)
    : id_(parlane::platform::Uuid::random()), speakerId_(std::move(speakerId)), embedding_(std::move(embedding)),
      startTimeSeconds_(startTimeSeconds), endTimeSeconds_(endTimeSeconds), qualityScore_(qualityScore)
{
}

} // namespace murmurik
