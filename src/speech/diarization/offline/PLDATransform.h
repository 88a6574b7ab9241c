#pragma once
// Projects 256-value speaker embeddings into the 128-value PLDA space ("rho") through
// the PLDA projection model, at most 32 per model call, and scores projected vectors.
// Copies share the model and the memory pool.
#include "speech/common/ANEMemoryOptimizer.h"
#include "speech/common/AppLogger.h"
#include "speech/common/CoreML.h"

#include <memory>
#include <span>
#include <stop_token>
#include <vector>

namespace murmurik {

class PLDATransform {
public:
    static constexpr std::int64_t embeddingDimension = 256;
    static constexpr std::int64_t rhoDimension = 128;
    static constexpr std::int64_t maxBatchSize = 32;

    PLDATransform(MLModel pldaRhoModel, std::vector<double> psi);

    const MLModel& pldaRhoModel() const { return pldaRhoModel_; }
    // Not used here; VBx reads it beside the projected vectors.
    const std::vector<double>& psi() const { return psi_; }
    const ANEMemoryOptimizer& memoryOptimizer() const { return *memoryOptimizer_; }
    const AppLogger& logger() const { return logger_; }

    // One row of rhoDimension values per embedding, in input order. Every length is checked
    // before the model runs; one warm-up call precedes the batches; the token is checked
    // before each batch (CancellationError). Nothing is returned from a failed call.
    std::vector<std::vector<double>> transform(const std::vector<std::vector<float>>& embeddings,
                                               std::stop_token stopToken = {}) const;
    // The projection of one embedding (empty when the batch gave no row).
    std::vector<double> transform(std::span<const float> embedding, std::stop_token stopToken = {}) const;

    // Cosine similarity of two rhoDimension-value vectors; 0 for other lengths or a zero vector.
    double score(std::span<const double> a, std::span<const double> b) const;

private:
    void warmUpModel() const;
    std::vector<std::vector<double>> projectBatch(const std::vector<std::vector<float>>& embeddings, std::size_t start,
                                                  std::size_t end) const;

    MLModel pldaRhoModel_;
    std::vector<double> psi_;
    std::shared_ptr<ANEMemoryOptimizer> memoryOptimizer_;
    AppLogger logger_;
};

} // namespace murmurik
