/*
 * Makes a synthetic batched segmentation model that scores every frame of each audio window with
 * the powerset class of the synthetic voices heard in that frame's samples. Options choose the
 * output name, data type, class count, and a layout that bends the output shape. A shared script
 * queue of ready-made answers takes precedence over computed scores, and a call counter can make
 * one chosen call fail.
 */
#include "support/speech/diarization/SyntheticOfflineSegmentationModel.h"

#include "support/speech/diarization/SyntheticVoices.h"

#include <atomic>
#include <stdexcept>

namespace parlane::testing {

using namespace platform;

SyntheticOfflineSegmentationModel SyntheticOfflineSegmentationModel::make(Options options)
{
    SyntheticOfflineSegmentationModel result;
    // A leading -1 with a range constraint lets one batch hold 1 to 32 windows, each a single
    // channel of exactly samples values.
    MLMultiArrayConstraint audio{{-1, 1, samples}, MLMultiArrayDataType::float32, {}};
    audio.shapeConstraint.type = MLMultiArrayShapeConstraint::Type::range;
    audio.shapeConstraint.sizeRanges = {{1, 32}, {1, 1}, {samples, samples}};
    auto description = MLModelDescription{}.input("audio", audio);
    // The noArray layout declares a plain int64 output "a" in place of the score array.
    if (options.layout == Layout::noArray)
        description.output("a", MLFeatureType::int64);
    else
        description.output(options.outputName, {{-1, frames, options.classes}, options.type, {}});

    auto calls = std::make_shared<std::atomic<int>>(0);
    result.model =
        MLModel::make(description,
                      [options, calls, log = result.inputs, script = result.script](const MLFeatureProvider& in,
                                                                                    MLPredictionOutputs& out) {
                          const auto input = in.multiArray("audio");
                          const auto n = input.shape()[0];
                          std::vector<std::vector<float>> rows(static_cast<std::size_t>(n),
                                                               std::vector<float>(samples));
                          for (std::int64_t u = 0; u < n; ++u)
                              for (std::int64_t i = 0; i < samples; ++i) {
                                  const std::int64_t at[] = {u, 0, i};
                                  rows[static_cast<std::size_t>(u)][static_cast<std::size_t>(i)] =
                                      static_cast<float>(input.value(at));
                              }
                          // Inputs are logged before the failure check, so the failing call's
                          // audio is still recorded.
                          if (options.keepInputs)
                              log->add(rows);
                          // failOnCall counts from 1; a value of 0 never matches, because the
                          // counter is at least 1 here.
                          if (++*calls == options.failOnCall)
                              throw std::runtime_error("Segmentation stand-in failed on purpose");
                          {
                              // The queue is shared through script, so it is read under its mutex.
                              // Each call consumes at most one queued answer, which is sent
                              // unchanged under outputName whatever the layout.
                              std::lock_guard lock(script->mutex);
                              if (!script->answers.empty()) {
                                  out.set(options.outputName, script->answers.front());
                                  script->answers.pop_front();
                                  return;
                              }
                          }
                          if (options.layout == Layout::noArray) {
                              out.set("a", MLFeatureValue::int64(1));
                              return;
                          }
                          // oneWindowShort answers one window fewer than it received, so a
                          // single-window batch gets a leading dimension of 0.
                          const auto windows = options.layout == Layout::oneWindowShort ? n - 1 : n;
                          MLMultiArray::Shape shape{windows, frames, options.classes};
                          if (options.layout == Layout::twoDimensional)
                              shape = {frames, options.classes};
                          if (options.layout == Layout::fourDimensional)
                              shape = {1, 1, frames, options.classes};
                          const auto scores = MLMultiArray::make(shape, options.type);
                          // The two- and four-dimensional layouts hold one window, so only the
                          // first input row is decoded.
                          const auto decoded =
                              options.layout == Layout::twoDimensional || options.layout == Layout::fourDimensional
                              ? std::int64_t{1}
                              : windows;
                          for (std::int64_t u = 0; u < decoded; ++u) {
                              const auto& row = rows[static_cast<std::size_t>(u)];
                              for (std::int64_t f = 0; f < frames; ++f) {
                                  // Frame f covers samples f*samples/frames up to
                                  // (f+1)*samples/frames, both rounded down, so neighbouring
                                  // frames meet with no gap or overlap.
                                  const auto begin = f * samples / frames;
                                  const auto end = (f + 1) * samples / frames;
                                  const auto voices = SyntheticVoices::presentVoices(row.data() + begin, end - begin);
                                  const auto best = SyntheticVoices::powersetClass(voices);
                                  for (std::int64_t c = 0; c < options.classes; ++c)
                                      scores.setValue((u * frames + f) * options.classes + c, c == best ? 0.0 : -200.0);
                              }
                          }
                          out.set(options.outputName, scores);
                      });
    return result;
}

} // namespace parlane::testing
