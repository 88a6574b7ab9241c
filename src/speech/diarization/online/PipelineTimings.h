#pragma once
// Seconds spent in each stage of a diarization pass, with two totals.
#include <nlohmann/json.hpp>

#include <map>
#include <string>

namespace murmurik {

class PipelineTimings {
public:
    PipelineTimings() = default;
    // The six stage values; the totals are computed.
    PipelineTimings(double modelCompilationSeconds, double audioLoadingSeconds, double segmentationSeconds,
                    double embeddingExtractionSeconds, double speakerClusteringSeconds, double postProcessingSeconds);

    double modelCompilationSeconds() const { return modelCompilationSeconds_; }
    double audioLoadingSeconds() const { return audioLoadingSeconds_; }
    double segmentationSeconds() const { return segmentationSeconds_; }
    double embeddingExtractionSeconds() const { return embeddingExtractionSeconds_; }
    double speakerClusteringSeconds() const { return speakerClusteringSeconds_; }
    double postProcessingSeconds() const { return postProcessingSeconds_; }
    // Segmentation + embedding extraction + speaker clustering.
    double totalInferenceSeconds() const { return totalInferenceSeconds_; }
    // The six stage values summed.
    double totalProcessingSeconds() const { return totalProcessingSeconds_; }

    // Each stage's share of the total in percent, by label; empty unless the total is above 0.
    std::map<std::string, double> stagePercentages() const;
    // The label of the largest stage; a tie keeps the earlier one.
    std::string bottleneckStage() const;

    // The eight keys in field order.
    nlohmann::ordered_json toJson() const;
    // Needs all eight keys, each a number; keeps the stored totals. Throws std::invalid_argument otherwise.
    static PipelineTimings fromJson(const nlohmann::json& json);

    bool operator==(const PipelineTimings&) const = default;

private:
    double modelCompilationSeconds_ = 0;
    double audioLoadingSeconds_ = 0;
    double segmentationSeconds_ = 0;
    double embeddingExtractionSeconds_ = 0;
    double speakerClusteringSeconds_ = 0;
    double postProcessingSeconds_ = 0;
    double totalInferenceSeconds_ = 0;
    double totalProcessingSeconds_ = 0;
};

} // namespace murmurik
