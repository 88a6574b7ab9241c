// Ten minutes of 48 kHz stereo buffers (100 ms each) streamed through the lowLatency
// preset with trivial synthetic models. Reported against the audio's duration: the whole
// run, the models' own time, the conversion of the buffers alone (the same converter
// calls, measured apart), and what remains for windowing and the recognizer's own work.
#include "speech/recognizer/AudioConverter.h"
#include "speech/recognizer/StreamingAsrManager.h"
#include "support/speech/SyntheticRecognitionModels.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <stdexcept>

using namespace murmurik;
using parlane::platform::PcmBuffer;
using parlane::testing::SyntheticRecognitionModels;

namespace {

constexpr double audioSeconds = 600;
constexpr std::uint32_t framesPerBuffer = 4800;

std::vector<PcmBuffer> tenMinutesOfBuffers()
{
    std::vector<PcmBuffer> buffers;
    const auto count = static_cast<std::size_t>(audioSeconds * 48000 / framesPerBuffer);
    for (std::size_t b = 0; b < count; ++b) {
        auto buffer = PcmBuffer::make({48000, 2, parlane::platform::SampleFormat::float32, false}, framesPerBuffer);
        for (std::uint32_t c = 0; c < 2; ++c)
            for (std::uint32_t i = 0; i < framesPerBuffer; ++i)
                buffer->floatChannelData(c)[i] =
                    0.01f * static_cast<float>(std::sin(0.01 * double(b * framesPerBuffer + i)));
        buffer->setFrameLength(framesPerBuffer);
        buffers.push_back(std::move(*buffer));
    }
    return buffers;
}

} // namespace

static void BM_StreamingTenMinutesLowLatency(benchmark::State& state)
{
    const auto buffers = tenMinutesOfBuffers();
    auto models = SyntheticRecognitionModels::make();
    double wallSeconds = 0;
    double modelSeconds = 0;
    std::size_t peakSamples = 0;
    std::size_t windows = 0;
    for (auto _ : state) {
        const auto busyBefore = models.tdt.busyNanoseconds->load();
        const auto windowsBefore = models.preprocessorLog->runs().size();
        // The bench hands its models in: nothing is fetched.
        auto manager = std::make_shared<StreamingAsrManager>(StreamingAsrConfig::lowLatency(), []() -> AsrModels {
            throw std::logic_error("the bench loads no model set");
        });
        manager->start(models.asrModels(), AudioSource::microphone);
        const auto start = std::chrono::steady_clock::now();
        for (const auto& buffer : buffers)
            manager->streamAudio(buffer);
        manager->finish();
        wallSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        modelSeconds += static_cast<double>(models.tdt.busyNanoseconds->load() - busyBefore) * 1e-9;
        peakSamples = std::max(peakSamples, manager->peakBufferedSampleCount());
        windows = models.preprocessorLog->runs().size() - windowsBefore;
    }
    const double iterations = static_cast<double>(state.iterations());
    state.counters["windows"] = static_cast<double>(windows);
    state.counters["whole_to_audio"] = wallSeconds / iterations / audioSeconds;
    state.counters["models_to_audio"] = modelSeconds / iterations / audioSeconds;
    state.counters["rest_to_audio"] = (wallSeconds - modelSeconds) / iterations / audioSeconds;
    state.counters["peak_buffer_samples"] = static_cast<double>(peakSamples);
    state.counters["peak_buffer_seconds"] = static_cast<double>(peakSamples) / 16000;
}
BENCHMARK(BM_StreamingTenMinutesLowLatency)->Unit(benchmark::kMillisecond)->Iterations(2);

// The conversion of the same buffers alone, one converter call per buffer as the stream makes them.
static void BM_StreamingTenMinutesConversionOnly(benchmark::State& state)
{
    const auto buffers = tenMinutesOfBuffers();
    const AudioConverter converter;
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (const auto& buffer : buffers)
            benchmark::DoNotOptimize(converter.resampleBuffer(buffer));
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["conversion_to_audio"] = seconds / static_cast<double>(state.iterations()) / audioSeconds;
}
BENCHMARK(BM_StreamingTenMinutesConversionOnly)->Unit(benchmark::kMillisecond)->Iterations(2);
