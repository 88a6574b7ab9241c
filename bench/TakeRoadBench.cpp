// Stop to paste of a 60-second take on the take road, with an instant transcriber, the scripted polish engine and
// fake paste targets: the recorder's stop, trimming, the dictionary, the store writes, the acceptance checks, the
// day's usage and the delivery's scheduling, against trimming the same recording alone on a worker, as the take
// trims it (goal: at most 2×).
#include "dictation/AudioRecorder.h"
#include "dictation/Permissions.h"
#include "dictation/RecordingCoordinator.h"
#include "dictation/SilenceTrimming.h"
#include "dictation/TakeController.h"
#include "dictation/TakeRun.h"
#include "dictation/TakeTranscriber.h"
#include "dictation/TextDelivery.h"
#include "model/DictationSession.h"
#include "model/RecordSchema.h"
#include "model/UserPreferences.h"
#include "model/WordReplacement.h"
#include "platform/async/MainThread.h"
#include "support/platform/async/ManualClock.h"
#include "platform/async/Worker.h"
#include "platform/audio/AudioFile.h"
#include "support/platform/audio/FakeAudioInput.h"
#include "platform/clipboard/Clipboard.h"
#include "support/platform/clipboard/FakeClipboard.h"
#include "platform/keys/KeyEventPoster.h"
#include "support/platform/keys/FakeKeyPoster.h"
#include "platform/store/ModelContainer.h"
#include "platform/workspace/Workspace.h"
#include "support/platform/workspace/FakeWorkspace.h"
#include "polish/PolishService.h"
#include "support/TempDir.h"
#include "support/polish/ScriptedLocalPolish.h"

#include <benchmark/benchmark.h>

#include "support/BenchReport.h"
#include "support/RunUntilFinished.h"

#include <QCoreApplication>

#include <fmt/format.h>

#include <sys/resource.h>

#include <chrono>
#include <cmath>
#include <string>
#include <vector>

namespace {

using namespace parlane;
using platform::AudioFormat;
using platform::FakeAudioInput;
using platform::PcmBuffer;

const AudioFormat kMono16k = AudioFormat::floatMono(16000);
constexpr int kBuffers = 600; // 60 s in 0.1 s buffers

// A second of quiet, 58 s of a tone, a second of quiet; made once, copied for each take.
const std::vector<PcmBuffer>& minuteOfAudio()
{
    static const std::vector<PcmBuffer> buffers = [] {
        std::vector<PcmBuffer> made;
        for (int index = 0; index < kBuffers; ++index) {
            const bool speech = index >= 10 && index < kBuffers - 10;
            // Each level differs from the last, so that the take sees every one arrive.
            const float amplitude = speech ? 0.2f + 1e-5f * float(index) : 0.0f;
            made.push_back(FakeAudioInput::tone(kMono16k, 1600, 220, amplitude, uint64_t(index) * 1600));
        }
        return made;
    }();
    return buffers;
}

PcmBuffer buffer(int index)
{
    const PcmBuffer& source = minuteOfAudio()[std::size_t(index)];
    auto copy = *PcmBuffer::make(source.format(), source.frameCapacity());
    std::copy_n(source.floatChannelData(0), source.frameLength(), copy.floatChannelData(0));
    copy.setFrameLength(source.frameLength());
    return copy;
}

// Answers at once with about the words of a minute of speech.
class InstantTranscriber final : public TakeTranscriber {
public:
    QCoro::Task<TranscriptionResult> transcribe(std::filesystem::path, bool, std::string, std::stop_token) override
    {
        co_return TranscriptionResult{text, 0.9f, {}, std::nullopt};
    }
    std::string text;
};

std::string minuteOfWords()
{
    std::string text;
    for (int sentence = 0; sentence < 15; ++sentence)
        text += "so the krellix build goes out on thursday and we check the numbers with the team after lunch ";
    return text;
}

// Wall time and the process's processor time (all its threads) of one piece of work.
struct Spent {
    double wall = 0;
    double processor = 0;
};

double processorSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) * 1e-6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

template <typename F>
Spent measure(F&& work)
{
    const auto start = std::chrono::steady_clock::now();
    const double processor = processorSeconds();
    work();
    return {std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
            processorSeconds() - processor};
}

void BM_TakeRoadStopToPaste(benchmark::State& state)
{
    int argc = 1;
    char name[] = "parlane_bench";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);

    parlane::testing::TempDir library;
    parlane::testing::ScriptedLocalPolish polish;
    parlane::testing::TempDir work;
    Permissions permissions{Permissions::answering([] { return true; })};

    platform::ModelContainer store{recordSchema(), work / "default.store"};
    auto& context = store.mainContext();
    auto prefs = std::make_shared<UserPreferences>();
    prefs->setSelectedPolishModelID("m.gguf");
    prefs->setAlwaysCopyToClipboard(false);
    prefs->setHasSeenStyleCoachMark(true);
    context.insert(prefs);
    for (int i = 0; i < 20; ++i)
        context.insert(std::make_shared<WordReplacement>("term" + std::to_string(i), "Term" + std::to_string(i), true,
                                                         false, i % 2 == 0));
    context.insert(std::make_shared<WordReplacement>("krellix", "Krellix", true, false, true));
    context.save();

    auto transcriber = std::make_shared<InstantTranscriber>();
    transcriber->text = minuteOfWords();
    std::string rewrite = transcriber->text;
    rewrite[0] = 'S';
    rewrite.back() = '.';
    polish.loader.book().add(parlane::testing::ModelScript::pieces({rewrite}));

    platform::FakeClipboard clipboard;
    platform::FakeKeyPoster keys;
    platform::FakeWorkspace workspace;
    workspace.front = platform::RunningApplication{4242, 0x400001, "Editor"};
    TextDelivery delivery{{clipboard, keys, workspace, [] {}}, polish.clock};
    RecordingCoordinator coordinator;
    const auto recordingsInUse = std::make_shared<RecordingsInUse>();

    const auto roadRun = [&] {
        auto input = std::make_shared<FakeAudioInput>(kMono16k);
        auto recorder =
            std::make_shared<AudioRecorder>([input] { return input; },
                                            std::make_shared<platform::FixedAudioDeviceInfo>(std::nullopt),
                                            polish.clock, platform::Library{library.path()}, recordingsInUse);
        TakeParts parts{
            recorder, transcriber, nullptr, coordinator, permissions, polish.clock, {polish.service.get(), nullptr}};
        coordinator.setPreviousCallerApp(workspace.front);
        auto take = TakeController::make(store, std::make_unique<TakeRun>(nullptr, std::move(parts)), [] {},
                                         {coordinator, delivery, polish.router, {polish.service.get(), nullptr}, {}});
        take->begin();
        while (!take->state().is(RecordingState::Kind::recording) && !take->showsFailure())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        int levels = 0;
        QObject::connect(take.get(), &TakeController::levelsChanged, [&] { ++levels; });
        for (int i = 0; i < kBuffers; ++i)
            input->feed(buffer(i));
        // Captured in real time, the recorder keeps up: its queue is written out before the stop.
        while (levels < kBuffers)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);

        const Spent spent = measure([&] { bench::runUntilFinished(take->finishTake()); });
        if (!take->state().is(RecordingState::Kind::done) ||
            clipboard.text() != take->run().createdSession()->editedText())
            state.SkipWithError("the take did not end delivered");
        polish.clock.advance(1.0); // the paste and the restore
        platform::drainMainQueue();
        return spent;
    };
    // Trimming the same audio alone, on a worker awaited from the main loop as the take trims (the main thread never
    // waits on a file), or on the calling thread for the cost of that hop.
    const auto trimRun = [&](bool aside) {
        // The same audio written the way the recorder writes it, a buffer at a time: the page cache then holds it
        // as it holds the take's recording (a file copied in one piece is read about twice as fast).
        const auto copy = work / "trim.wav";
        {
            auto out = platform::AudioFile::createForWriting(copy, {});
            for (int i = 0; i < kBuffers; ++i)
                out.write(buffer(i));
            out.close();
        }
        auto trim = [copy] { return trimSilence(copy); };
        const Spent spent = measure([&] {
            benchmark::DoNotOptimize(aside ? parlane::bench::runUntilFinished(platform::onWorker(trim)) : trim());
        });
        std::filesystem::remove(copy);
        return spent;
    };

    roadRun(); // the model loads, the store warms
    trimRun(true);
    trimRun(false);
    std::vector<double> oursWall, peerWall, oursProcessor, peerProcessor, onMainWall;
    for (auto _ : state) {
        for (int round = 0; round < 7; ++round) {
            const Spent road = roadRun();
            const Spent trim = trimRun(true);
            oursWall.push_back(road.wall);
            peerWall.push_back(trim.wall);
            oursProcessor.push_back(road.processor);
            peerProcessor.push_back(trim.processor);
            onMainWall.push_back(trimRun(false).wall);
        }
    }
    const double a = bench::median(oursWall), b = bench::median(peerWall);
    state.counters["road_ms"] = a * 1e3;
    state.counters["trim_ms"] = b * 1e3;
    bench::printRatio("take_road_stop_to_paste", a / b, "<=", 2.0,
                      fmt::format("{:.1f} ms vs {:.1f} ms trimming alone, wall clock", a * 1e3, b * 1e3));
    const double e = bench::median(onMainWall);
    bench::printRatioWithoutGoal("take_road_stop_to_paste_vs_trimming_on_the_calling_thread", a / e,
                                 fmt::format("{:.1f} ms vs {:.1f} ms trimming on the calling thread", a * 1e3, e * 1e3));
    // The same, counting only the processor time the process spent: without the waits for the disk's flushes and
    // for a turn on a busy machine's cores.
    const double c = bench::median(oursProcessor), d = bench::median(peerProcessor);
    bench::printRatio("take_road_stop_to_paste_processor", c / d, "<=", 2.0,
                      fmt::format("{:.1f} ms vs {:.1f} ms trimming alone, processor time", c * 1e3, d * 1e3));

    platform::joinWorkers();
    platform::drainMainQueue();
}
BENCHMARK(BM_TakeRoadStopToPaste)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
