#pragma once
// The last stage of offline diarization: lays every window's local-speaker activity on
// one frame grid over the recording (clusters tie the windows' slots together), decides
// per frame how many and which clusters talk, and turns their runs into timed speaker
// segments, merged, filtered and, when overlaps are excluded, trimmed apart.
#include "speech/common/AppLogger.h"
#include "speech/diarization/offline/OfflineDiarizerConfig.h"
#include "speech/diarization/offline/SegmentationOutput.h"
#include "speech/diarization/online/TimedSpeakerSegment.h"

#include <map>
#include <string>
#include <vector>

namespace murmurik {

class OfflineReconstruction {
public:
    // One open run of one cluster.
    struct Accumulator {
        double start = 0;
        double end = 0;
        double scoreSum = 0;
        std::int64_t frameCount = 0;
    };

    explicit OfflineReconstruction(OfflineDiarizerConfig config);

    const OfflineDiarizerConfig& config() const { return config_; }
    const AppLogger& logger() const { return logger_; }

    // speakerClusters: per window, per local speaker, its cluster (negative: none). Segments
    // ordered by start; speaker ids "S1", "S2", … by cluster. Windows whose grid positions are
    // not finite or leave the 64-bit range are skipped.
    std::vector<TimedSpeakerSegment> reconstruct(const SegmentationOutput& segmentation,
                                                 const std::vector<std::vector<int>>& speakerClusters,
                                                 const std::vector<std::vector<double>>& centroids) const;
    // The mean embedding of every speaker id.
    static std::map<std::string, std::vector<float>> buildSpeakerDatabase(
        const std::vector<TimedSpeakerSegment>& segments);

    static std::vector<TimedSpeakerSegment> mergeAdjacentSegments(std::vector<TimedSpeakerSegment> segments,
                                                                  double maxGap);
    std::vector<TimedSpeakerSegment> applyDurationFilters(std::vector<TimedSpeakerSegment> segments) const;
    std::vector<TimedSpeakerSegment> trimOverlaps(const std::vector<TimedSpeakerSegment>& segments) const;

private:
    OfflineDiarizerConfig config_;
    AppLogger logger_;
};

} // namespace murmurik
