/*
 * Each stage group pairs member defaults with a constructor over all its fields, a community()
 * factory returning those defaults, and a defaulted ==. The outer struct holds one of each and
 * also exposes every leaf through a flat getter and setter. Nothing checks values on construction
 * or assignment; validate() applies every rule. Defaulted equality compares each field, so a NaN
 * setting makes a config unequal even to itself.
 */
#pragma once
// Settings of offline (whole-recording) diarization, grouped by pipeline stage.
// Every stage gets its own copy.
#include <cstdint>
#include <optional>
#include <string>

namespace murmurik {

// The groups are plain values, so copying the config copies every setting, the export path string
// included.
struct OfflineDiarizerConfig {
    struct Segmentation {
        // Window length in seconds; samplesPerWindow multiplies it by sampleRate.
        double windowDurationSeconds = 10.0;
        std::int64_t sampleRate = 16000;
        // Both durations are in seconds; validate requires each >= 0.
        double minDurationOn = 0.0;
        double minDurationOff = 0.0;
        // Fraction of the window between window starts, within (0, 1]. At 0.2 with a 10 s window
        // each start is 2 s after the last, so five windows cover each instant.
        double stepRatio = 0.2;
        // validate requires 0 <= offset <= onset <= 1; the defaults are equal.
        float speechOnsetThreshold = 0.5f;
        float speechOffsetThreshold = 0.5f;

        Segmentation() = default;
        Segmentation(double windowDurationSeconds, std::int64_t sampleRate, double minDurationOn, double minDurationOff,
                     double stepRatio, float speechOnsetThreshold, float speechOffsetThreshold)
            : windowDurationSeconds(windowDurationSeconds), sampleRate(sampleRate), minDurationOn(minDurationOn),
              minDurationOff(minDurationOff), stepRatio(stepRatio), speechOnsetThreshold(speechOnsetThreshold),
              speechOffsetThreshold(speechOffsetThreshold)
        {
        }
        // Built once, then shared.
        static const Segmentation& community();
        bool operator==(const Segmentation&) const = default;
    };

    struct Embedding {
        // validate accepts 1 through 32.
        std::int64_t batchSize = 32;
        // Also read and written as shouldExcludeOverlaps.
        bool excludeOverlap = true;
        double minSegmentDurationSeconds = 1.0;

        Embedding() = default;
        Embedding(std::int64_t batchSize, bool excludeOverlap, double minSegmentDurationSeconds)
            : batchSize(batchSize), excludeOverlap(excludeOverlap), minSegmentDurationSeconds(minSegmentDurationSeconds)
        {
        }
        // A default-constructed group equal to the member defaults; unlike Segmentation, a new
        // value on each call.
        static Embedding community() { return {}; }
        bool operator==(const Embedding&) const = default;
    };

    struct Clustering {
        // validate requires (0, sqrt(2)].
        double threshold = 0.6;
        // VBxClustering::refine passes these as Fa and Fb; validate requires both positive, and
        // the VBx updates use the ratio Fa/Fb, 0.0875 with these defaults.
        double warmStartFa = 0.07;
        double warmStartFb = 0.8;

        Clustering() = default;
        Clustering(double threshold, double warmStartFa, double warmStartFb)
            : threshold(threshold), warmStartFa(warmStartFa), warmStartFb(warmStartFb)
        {
        }
        static Clustering community() { return {}; }
        bool operator==(const Clustering&) const = default;
    };

    struct VBx {
        // VBxClustering::refine runs at most this many passes; validate requires at least 1.
        std::int64_t maxIterations = 20;
        // VBxClustering::refine stops once two consecutive ELBOs differ by less than this;
        // validate requires it positive.
        double convergenceTolerance = 0.0001;

        VBx() = default;
        VBx(std::int64_t maxIterations, double convergenceTolerance)
            : maxIterations(maxIterations), convergenceTolerance(convergenceTolerance)
        {
        }
        static VBx community() { return {}; }
        bool operator==(const VBx&) const = default;
    };

    struct PostProcessing {
        // Seconds; validate requires >= 0.
        double minGapDurationSeconds = 0.1;

        PostProcessing() = default;
        explicit PostProcessing(double minGapDurationSeconds) : minGapDurationSeconds(minGapDurationSeconds) {}
        static PostProcessing community() { return {}; }
        bool operator==(const PostProcessing&) const = default;
    };

    struct Export {
        // No path: no export.
        std::optional<std::string> embeddingsPath;

        Export() = default;
        explicit Export(std::optional<std::string> embeddingsPath) : embeddingsPath(std::move(embeddingsPath)) {}
        // The default: no path, so no export.
        static Export none() { return {}; }
        bool operator==(const Export&) const = default;
    };

    // Copied from the shared community instance; the other groups default-construct to the same
    // values their community() returns.
    Segmentation segmentation = Segmentation::community();
    Embedding embedding;
    Clustering clustering;
    VBx vbx;
    PostProcessing postProcessing;
    // Trailing underscore because export is a C++ keyword.
    Export export_;

    OfflineDiarizerConfig() = default;
    // Takes each group whole, as defaultConfig does.
    OfflineDiarizerConfig(Segmentation segmentation, Embedding embedding, Clustering clustering, VBx vbx,
                          PostProcessing postProcessing, Export exportSettings)
        : segmentation(segmentation), embedding(embedding), clustering(clustering), vbx(vbx),
          postProcessing(postProcessing), export_(std::move(exportSettings))
    {
    }
    // Every leaf setting, stored as given (nothing is checked here).
    OfflineDiarizerConfig(double clusteringThreshold, double Fa, double Fb, double windowDuration,
                          std::int64_t sampleRate, double segmentationStepRatio, std::int64_t embeddingBatchSize,
                          bool embeddingExcludeOverlap, double minSegmentDuration, double minGapDuration,
                          float speechOnsetThreshold, float speechOffsetThreshold, double segmentationMinDurationOn,
                          double segmentationMinDurationOff, std::int64_t maxVBxIterations, double convergenceTolerance,
                          std::optional<std::string> embeddingExportPath);

    // The community settings of every stage and no export, made anew on each call.
    static OfflineDiarizerConfig defaultConfig();

    // Throws the OfflineDiarizationError of the first rule that does not hold.
    void validate() const;

    // Window length in whole samples; a product that is not a number gives 0, one beyond
    // the 64-bit range saturates.
    std::int64_t samplesPerWindow() const;
    // Step between window starts, in whole samples of the whole-sample window, at least 1.
    std::int64_t samplesPerStep() const;

    // Each leaf setting without naming its group.
    double windowDuration() const { return segmentation.windowDurationSeconds; }
    // Setters store the value as given; only validate() applies the rules.
    void setWindowDuration(double value) { segmentation.windowDurationSeconds = value; }
    std::int64_t sampleRate() const { return segmentation.sampleRate; }
    void setSampleRate(std::int64_t value) { segmentation.sampleRate = value; }
    double segmentationMinDurationOn() const { return segmentation.minDurationOn; }
    void setSegmentationMinDurationOn(double value) { segmentation.minDurationOn = value; }
    double segmentationMinDurationOff() const { return segmentation.minDurationOff; }
    void setSegmentationMinDurationOff(double value) { segmentation.minDurationOff = value; }
    double segmentationStepRatio() const { return segmentation.stepRatio; }
    void setSegmentationStepRatio(double value) { segmentation.stepRatio = value; }
    float speechOnsetThreshold() const { return segmentation.speechOnsetThreshold; }
    void setSpeechOnsetThreshold(float value) { segmentation.speechOnsetThreshold = value; }
    float speechOffsetThreshold() const { return segmentation.speechOffsetThreshold; }
    void setSpeechOffsetThreshold(float value) { segmentation.speechOffsetThreshold = value; }
    std::int64_t embeddingBatchSize() const { return embedding.batchSize; }
    void setEmbeddingBatchSize(std::int64_t value) { embedding.batchSize = value; }
    bool embeddingExcludeOverlap() const { return embedding.excludeOverlap; }
    void setEmbeddingExcludeOverlap(bool value) { embedding.excludeOverlap = value; }
    // Alias of embeddingExcludeOverlap: both read and write embedding.excludeOverlap.
    bool shouldExcludeOverlaps() const { return embedding.excludeOverlap; }
    void setShouldExcludeOverlaps(bool value) { embedding.excludeOverlap = value; }
    double minSegmentDuration() const { return embedding.minSegmentDurationSeconds; }
    void setMinSegmentDuration(double value) { embedding.minSegmentDurationSeconds = value; }
    double clusteringThreshold() const { return clustering.threshold; }
    void setClusteringThreshold(double value) { clustering.threshold = value; }
    // Fa and Fb are the warm-start VBx settings of the clustering group.
    double Fa() const { return clustering.warmStartFa; }
    void setFa(double value) { clustering.warmStartFa = value; }
    double Fb() const { return clustering.warmStartFb; }
    void setFb(double value) { clustering.warmStartFb = value; }
    std::int64_t maxVBxIterations() const { return vbx.maxIterations; }
    void setMaxVBxIterations(std::int64_t value) { vbx.maxIterations = value; }
    double convergenceTolerance() const { return vbx.convergenceTolerance; }
    void setConvergenceTolerance(double value) { vbx.convergenceTolerance = value; }
    double minGapDuration() const { return postProcessing.minGapDurationSeconds; }
    void setMinGapDuration(double value) { postProcessing.minGapDurationSeconds = value; }
    const std::optional<std::string>& embeddingExportPath() const { return export_.embeddingsPath; }
    void setEmbeddingExportPath(std::optional<std::string> value) { export_.embeddingsPath = std::move(value); }

    // Compares group by group through each group's defaulted ==, so every field counts, the export
    // path included.
    bool operator==(const OfflineDiarizerConfig&) const = default;
};

} // namespace murmurik
