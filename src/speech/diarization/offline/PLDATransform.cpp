/*
 * Projects fixed-size speaker embeddings through the rho model and compares the resulting rho
 * vectors. The batch transform checks every embedding's length first, then runs one zero warm-up
 * prediction whose failure is only logged. It then copies the embeddings in slices of maxBatchSize
 * into aligned float tensors, one model call per slice, and appends each slice's rho rows, so row
 * i answers embedding i. The single-embedding transform goes through the batch path, and score is
 * a cosine similarity between two rho vectors.
 */
#include "speech/diarization/offline/PLDATransform.h"

#include "speech/common/CancellationError.h"
#include "speech/common/MultiArrayFloats.h"
#include "speech/common/ZeroCopyDiarizerFeatureProvider.h"
#include "speech/diarization/offline/OfflineDiarizationError.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace murmurik {

namespace {

// Built at static initialization from the embedding dimension, so every warm-up asks the pool for
// the same key.
const std::string warmupKey = "offline_plda_warmup_embedding_" + std::to_string(PLDATransform::embeddingDimension);

} // namespace

PLDATransform::PLDATransform(MLModel pldaRhoModel, std::vector<double> psi)
    : pldaRhoModel_(std::move(pldaRhoModel)), psi_(std::move(psi)),
      memoryOptimizer_(std::make_shared<ANEMemoryOptimizer>()), logger_("OfflinePLDA")
{
}

std::vector<std::vector<double>> PLDATransform::transform(const std::vector<std::vector<float>>& embeddings,
                                                          std::stop_token stopToken) const
{
    const auto n = embeddings.size();
    // No embeddings means no model call at all, not even the warm-up.
    if (n == 0)
        return {};
    // Every size is checked before any prediction, so a bad embedding late in the list fails the
    // call before any model work.
    for (const auto& embedding : embeddings) {
        if (static_cast<std::int64_t>(embedding.size()) != embeddingDimension)
            throw OfflineDiarizationError::invalidConfiguration("Expected " + std::to_string(embeddingDimension) +
                                                                "-dim embeddings, got " +
                                                                std::to_string(embedding.size()));
    }
    try {
        warmUpModel();
    } catch (const std::exception& error) {
        logger_.debug(std::string("PLDA warmup skipped due to error: ") + error.what());
    }

    const auto batch = static_cast<std::size_t>(maxBatchSize);
    std::vector<std::vector<double>> rows;
    rows.reserve(n);
    for (std::size_t start = 0; start < n; start += batch) {
        // Cancellation is checked before each batch; a batch already running is finished.
        if (stopToken.stop_requested())
            throw CancellationError();
        auto projected = projectBatch(embeddings, start, std::min(n, start + batch));
        std::move(projected.begin(), projected.end(), std::back_inserter(rows));
    }
    return rows;
}

std::vector<double> PLDATransform::transform(std::span<const float> embedding, std::stop_token stopToken) const
{
    if (static_cast<std::int64_t>(embedding.size()) != embeddingDimension)
        throw OfflineDiarizationError::invalidConfiguration("Expected " + std::to_string(embeddingDimension) +
                                                            "-dim embedding, got " + std::to_string(embedding.size()));
    auto rows = transform(std::vector<std::vector<float>>{{embedding.begin(), embedding.end()}}, stopToken);
    return rows.empty() ? std::vector<double>{} : std::move(rows.front());
}

double PLDATransform::score(std::span<const double> a, std::span<const double> b) const
{
    // Only two vectors of exactly rhoDimension elements are compared; anything else scores 0, as
    // does a vector with zero norm. For example, (1, 0, …) against (1, 1, 0, …) gives 1 / √2 ≈
    // 0.707.
    if (static_cast<std::int64_t>(a.size()) != rhoDimension || b.size() != a.size())
        return 0;
    double dot = 0, na = 0, nb = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        dot += a[i] * b[i];
        na += a[i] * a[i];
        nb += b[i] * b[i];
    }
    const double d = std::sqrt(na) * std::sqrt(nb);
    return d <= 0 ? 0 : dot / d;
}

void PLDATransform::warmUpModel() const
{
    const auto buffer =
        memoryOptimizer_->getPooledBuffer(warmupKey, {1, embeddingDimension}, MLMultiArrayDataType::float32);
    buffer.fill(0);
    ZeroCopyDiarizerFeatureProvider::predict(pldaRhoModel_, "embeddings", buffer);
}

std::vector<std::vector<double>> PLDATransform::projectBatch(const std::vector<std::vector<float>>& embeddings,
                                                             std::size_t start, std::size_t end) const
{
    const auto count = static_cast<std::int64_t>(end - start);
    if (count <= 0)
        return {};
    // Larger slices are rejected, not split; transform never passes more than maxBatchSize.
    if (count > maxBatchSize)
        throw OfflineDiarizationError::invalidBatchSize(
            "PldaRho batch size must be <= " + std::to_string(maxBatchSize) + ", got " + std::to_string(count));

    const auto input = memoryOptimizer_->createAlignedArray({count, embeddingDimension}, MLMultiArrayDataType::float32);
    // Rows are placed by the tensor's first stride, which can exceed the embedding dimension in an
    // aligned array; exactly embeddingDimension floats are copied per row, sizes having been
    // checked by transform.
    const auto rowStride = input.strides().front();
    float* data = input.floatData();
    for (std::int64_t i = 0; i < count; ++i)
        std::memcpy(data + i * rowStride, embeddings[start + static_cast<std::size_t>(i)].data(),
                    embeddingDimension * sizeof(float));

    const auto output = ZeroCopyDiarizerFeatureProvider::predict(pldaRhoModel_, "embeddings", input);
    const auto feature = output->featureValue("rho");
    const auto rho = feature ? feature->multiArrayValue() : MLMultiArray{};
    const auto needed = count * rhoDimension;
    // A short output is no usable output; reading it whole would run past its end.
    if (!rho || rho.count() < needed)
        throw OfflineDiarizationError::processingFailed("PldaRho model did not produce rho output");

    // Rows are read as packed 32-bit floats; any other layout or element type is converted first.
    const auto floats = logicalFloats(rho);
    const float* values = floats.data();
    // Row i takes the i-th run of rhoDimension values, widened from float to double.
    std::vector<std::vector<double>> rows(static_cast<std::size_t>(count));
    for (std::int64_t i = 0; i < count; ++i)
        rows[static_cast<std::size_t>(i)].assign(values + i * rhoDimension, values + (i + 1) * rhoDimension);
    return rows;
}

} // namespace murmurik
