/*
 * Holds six stage durations and derives two totals in the constructor; from these it reports
 * shares, the largest stage and a JSON form. The six stage values are walked in the same order as
 * labels and the first six keys, so one index ties a value to its label and its key. fromJson
 * builds through the constructor and then overwrites both totals with the stored ones, so a
 * decoded value compares equal to the encoded one.
 */
#include "speech/diarization/online/PipelineTimings.h"

#include <array>
#include <stdexcept>
#include <utility>

namespace murmurik {

namespace {

// Order matters: toJson pairs these with its values by index, and fromJson passes the first six to
// the constructor by position.
constexpr std::array<const char*, 8> keys{
    "modelCompilationSeconds",  "audioLoadingSeconds",   "segmentationSeconds",   "embeddingExtractionSeconds",
    "speakerClusteringSeconds", "postProcessingSeconds", "totalInferenceSeconds", "totalProcessingSeconds",
};

// Only the six stages have labels; the totals are never ranked or shared out.
constexpr std::array<const char*, 6> labels{"Model Compilation",    "Audio Loading",      "Segmentation",
                                            "Embedding Extraction", "Speaker Clustering", "Post Processing"};

} // namespace

PipelineTimings::PipelineTimings(double modelCompilationSeconds, double audioLoadingSeconds, double segmentationSeconds,
                                 double embeddingExtractionSeconds, double speakerClusteringSeconds,
                                 double postProcessingSeconds)
    : modelCompilationSeconds_(modelCompilationSeconds), audioLoadingSeconds_(audioLoadingSeconds),
      segmentationSeconds_(segmentationSeconds), embeddingExtractionSeconds_(embeddingExtractionSeconds),
      speakerClusteringSeconds_(speakerClusteringSeconds), postProcessingSeconds_(postProcessingSeconds),
      totalInferenceSeconds_(segmentationSeconds + embeddingExtractionSeconds + speakerClusteringSeconds),
      totalProcessingSeconds_(modelCompilationSeconds + audioLoadingSeconds + segmentationSeconds +
                              embeddingExtractionSeconds + speakerClusteringSeconds + postProcessingSeconds)
{
}

std::map<std::string, double> PipelineTimings::stagePercentages() const
{
    std::map<std::string, double> percentages;
    // Written as a negated comparison so that a NaN total also gives an empty map. For example,
    // stages 1, 0, 2, 1, 0, 0 give a total of 4, and Segmentation gets 50.
    if (!(totalProcessingSeconds_ > 0))
        return percentages;
    const double stages[] = {modelCompilationSeconds_,    audioLoadingSeconds_,      segmentationSeconds_,
                             embeddingExtractionSeconds_, speakerClusteringSeconds_, postProcessingSeconds_};
    for (std::size_t i = 0; i < labels.size(); ++i)
        percentages.emplace(labels[i], stages[i] / totalProcessingSeconds_ * 100);
    return percentages;
}

std::string PipelineTimings::bottleneckStage() const
{
    const double stages[] = {modelCompilationSeconds_,    audioLoadingSeconds_,      segmentationSeconds_,
                             embeddingExtractionSeconds_, speakerClusteringSeconds_, postProcessingSeconds_};
    // Starting at index 0 means all-zero timings report "Model Compilation".
    std::size_t chosen = 0;
    for (std::size_t i = 1; i < labels.size(); ++i) {
        if (stages[i] > stages[chosen])
            chosen = i;
    }
    return labels[chosen];
}

nlohmann::ordered_json PipelineTimings::toJson() const
{
    const double values[] = {modelCompilationSeconds_,    audioLoadingSeconds_,      segmentationSeconds_,
                             embeddingExtractionSeconds_, speakerClusteringSeconds_, postProcessingSeconds_,
                             totalInferenceSeconds_,      totalProcessingSeconds_};
    // ordered_json keeps insertion order, so the keys come out in field order.
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    for (std::size_t i = 0; i < keys.size(); ++i)
        json[keys[i]] = values[i];
    return json;
}

PipelineTimings PipelineTimings::fromJson(const nlohmann::json& json)
{
    if (!json.is_object())
        throw std::invalid_argument("PipelineTimings: not an object");
    double values[keys.size()];
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const auto found = json.find(keys[i]);
        // Integer values pass is_number and are converted by get<double>; keys not in the list are
        // ignored.
        if (found == json.end() || !found->is_number())
            throw std::invalid_argument(std::string("PipelineTimings: missing number \"") + keys[i] + "\"");
        values[i] = found->get<double>();
    }
    PipelineTimings timings(values[0], values[1], values[2], values[3], values[4], values[5]);
    // Replaces the totals the constructor just computed.
    timings.totalInferenceSeconds_ = values[6];
    timings.totalProcessingSeconds_ = values[7];
    return timings;
}

} // namespace murmurik
