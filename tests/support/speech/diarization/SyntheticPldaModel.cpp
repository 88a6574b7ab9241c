#include "support/speech/diarization/SyntheticPldaModel.h"

#include <atomic>
#include <stdexcept>

namespace parlane::testing {

using namespace platform;

SyntheticPldaModel SyntheticPldaModel::make(Options options)
{
    SyntheticPldaModel result;
    MLMultiArrayConstraint input{{-1, 256}, MLMultiArrayDataType::float32, {}};
    // The range constraint lets the batch dimension take any value from 1 to 32, while the width
    // stays at exactly 256.
    input.shapeConstraint.type = MLMultiArrayShapeConstraint::Type::range;
    input.shapeConstraint.sizeRanges = {{1, 32}, {256, 256}};
    MLModelDescription description;
    description.input("embeddings", input);
    // With Rho::missing no "rho" output is declared at all; oneShort declares the normal float32
    // [-1, 128] output but fills it with one value too few.
    if (options.rho != Rho::missing)
        description.output("rho",
                           MLMultiArrayConstraint{{-1, 128},
                                                  options.rho == Rho::float16 ? MLMultiArrayDataType::float16
                                                                              : MLMultiArrayDataType::float32,
                                                  {}});
    // One counter serves every copy of the prediction function, so failOnCall counts calls of the
    // model rather than calls of one copy.
    auto calls = std::make_shared<std::atomic<int>>(0);
    result.model =
        MLModel::make(description,
                      [options, calls, log = result.log](const MLFeatureProvider& in, MLPredictionOutputs& out) {
                          const auto embeddings = in.featureValue("embeddings")->multiArrayValue();
                          const auto n = embeddings.shape()[0];
                          // The scan stops at the first nonzero value; an input that is all zeros
                          // is logged as a warm-up.
                          bool zeros = true;
                          for (std::int64_t i = 0; i < embeddings.count() && zeros; ++i)
                              zeros = embeddings.value(i) == 0;
                          // The call is logged before the failure check, so a call that throws
                          // still appears in the log.
                          log->add({n, zeros});
                          // The pre-increment makes the first call 1, so a failOnCall of 0 never
                          // matches.
                          if (++*calls == options.failOnCall)
                              throw std::runtime_error("PLDA stand-in failed on purpose");
                          switch (options.rho) {
                          case Rho::missing: return;
                          case Rho::oneShort: {
                              // This is a flat array of n * 128 - 1 values; for n = 2 it holds
                              // 255. Index i reads row i / 128 at column 2 * (i % 128); for
                              // example, i = 130 reads row 1, column 4.
                              const auto rho = out.multiArray("rho", {n * 128 - 1}, MLMultiArrayDataType::float32);
                              for (std::int64_t i = 0; i < rho.count(); ++i) {
                                  const std::int64_t from[] = {i / 128, 2 * (i % 128)};
                                  rho.setValue(i, 2.0f * static_cast<float>(embeddings.value(from)));
                              }
                              return;
                          }
                          case Rho::normal:
                          case Rho::float16: {
                              const auto type = options.rho == Rho::float16 ? MLMultiArrayDataType::float16
                                                                            : MLMultiArrayDataType::float32;
                              // Output row r, column j gets 2 * x[r][2j]; for example, j = 3 reads
                              // input column 6.
                              const auto rho = out.multiArray("rho", {n, 128}, type);
                              for (std::int64_t r = 0; r < n; ++r)
                                  for (std::int64_t j = 0; j < 128; ++j) {
                                      const std::int64_t from[] = {r, 2 * j};
                                      const std::int64_t to[] = {r, j};
                                      rho.setValue(to, 2.0f * static_cast<float>(embeddings.value(from)));
                                  }
                              return;
                          }
                          }
                      });
    return result;
}

std::vector<double> SyntheticPldaModel::expectedRho(const std::vector<float>& embedding)
{
    // The product is computed in float, as the model computes it, and then widened to double. at()
    // throws when the embedding has fewer than 255 values.
    std::vector<double> rho(128);
    for (std::size_t j = 0; j < rho.size(); ++j)
        rho[j] = 2.0f * embedding.at(2 * j);
    return rho;
}

} // namespace parlane::testing
