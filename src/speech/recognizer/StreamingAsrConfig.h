/*
 * Holds the window lengths and the confirmation rule of live recognition as plain values. The
 * chunk is the centre of each window, and the two contexts are audio kept before and after it. A
 * result counts as confirmed once enough audio has arrived and its confidence reaches the
 * threshold. The presets and the two-value constructor only fill these fields; nothing here checks
 * them.
 */
#pragma once
// Windowing and confirmation settings of live recognition, in seconds.
#include <algorithm>

namespace murmurik {

struct StreamingAsrConfig {
    double chunkSeconds = 15.0;
    double hypothesisChunkSeconds = 2.0;
    double leftContextSeconds = 10.0;
    double rightContextSeconds = 2.0;
    double minContextForConfirmation = 10.0;
    double confirmationThreshold = 0.85;

    StreamingAsrConfig() = default;
    StreamingAsrConfig(double chunkSeconds, double hypothesisChunkSeconds, double leftContextSeconds,
                       double rightContextSeconds, double minContextForConfirmation, double confirmationThreshold)
        : chunkSeconds(chunkSeconds), hypothesisChunkSeconds(hypothesisChunkSeconds),
          leftContextSeconds(leftContextSeconds), rightContextSeconds(rightContextSeconds),
          minContextForConfirmation(minContextForConfirmation), confirmationThreshold(confirmationThreshold)
    {
    }
    // Left context 10 s, right context 2 s, minimum context 10 s; hypothesis chunk min(chunk / 2, 1 s).
    StreamingAsrConfig(double chunkSeconds, double confirmationThreshold)
        : StreamingAsrConfig(chunkSeconds, std::min(chunkSeconds * 0.5, 1.0), 10.0, 2.0, 10.0, confirmationThreshold)
    {
    }

    static StreamingAsrConfig defaultConfig() { return {}; }
    // Each window here spans at most 11 + 2 + 2 = 15 s of audio. With the defaults it spans 15 +
    // 10 + 2 = 27 s.
    static StreamingAsrConfig lowLatency() { return {11.0, 1.0, 2.0, 2.0, 10.0, 0.8}; }

    bool operator==(const StreamingAsrConfig&) const = default;
};

} // namespace murmurik
