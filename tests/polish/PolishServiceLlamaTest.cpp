// The local polish service on the real llama.cpp roads with the tiny model: load states, a GGUF that is no
// model, an unload during a run, and one whole run with its timing line and the prefix reused.
#include "polish/PolishService.h"

#include "catalog/ModelRegistry.h"
#include "platform/async/MainThread.h"
#include "support/platform/async/ManualClock.h"
#include "platform/log/LogCapture.h"
#include "polish/LlamaError.h"
#include "polish/LocalLlmClient.h"
#include "support/ChildTest.h"
#include "support/Fifo.h"
#include "support/Started.h"
#include "support/TempDir.h"
#include "support/ThreadLimit.h"
#include "support/polish/OwnPolishSwitches.h"
#include "support/polish/ScriptedPolishModel.h"
#include "support/polish/TinyQwen3Model.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <iostream>

namespace parlane {
namespace {

using testing::collectEvents;
using testing::Started;
using testing::waitUntil;

// Every run in this file polishes the same transcript, so two runs in a row send the same prompt
// to the same model.
const std::string kTranscript = "so um I was thinking that we could maybe meet on Thursday afternoon";

// The llama loader, watched: whether earlier models were released before each load, and when a generation has
// started and its calls have returned.
class WatchedLoader final : public LocalPolishModelLoader {
public:
    // Counters shared through one shared_ptr by the loader, every Watched model and every
    // WatchedGeneration, so they stay readable after the service drops a model; atomic because the
    // test thread reads them while generations run elsewhere.
    struct Watch {
        // Raised only after the inner start has returned a generation, so a start that throws
        // leaves it unchanged; tests wait for it to grow past its earlier value to know a run got
        // as far as generating.
        std::atomic<int> started{0};
        // Number of next calls now inside the inner generation; zero means no model call is still
        // running.
        std::atomic<int> callsInFlight{0};
    };

    // Before each load, records whether every model made earlier has been destroyed, then loads
    // the real llama model on the asked road and wraps it. For example, after tiny.gguf is loaded
    // and dropped, loading copy.gguf finds tiny's weak_ptr expired and records true.
    std::shared_ptr<LocalPolishModel> load(const std::filesystem::path& file, LocalPolishModel::Road road,
                                           const LocalModelParameters& parameters) override
    {
        // Starts true, so the very first load, with nothing made yet, records true.
        bool released = true;
        for (const auto& model : made_)
            released = released && model.expired();
        releasedBeforeLoad.push_back(released);
        // One thread: the tiny model gains nothing from more, and the machine is shared.
        auto oneThread = parameters;
        oneThread.threadCount = 1;
        auto model = std::make_shared<Watched>(LocalPolishModelLoader::llama().load(file, road, oneThread), watch_);
        // Only a weak_ptr is kept, so the loader never keeps a model alive and expired() reflects
        // the service's own release.
        made_.push_back(model);
        return model;
    }

    Watch& watch() { return *watch_; }
    // One entry per load, in call order.
    std::vector<bool> releasedBeforeLoad;

private:
    // Passes every call through to the real model; only start is changed, to count generations and
    // wrap each one.
    class Watched final : public LocalPolishModel {
    public:
        Watched(std::shared_ptr<LocalPolishModel> inner, std::shared_ptr<Watch> watch)
            : inner_(std::move(inner)), watch_(std::move(watch))
        {
        }
        Road road() const override { return inner_->road(); }
        std::unique_ptr<Generation> start(const Prompt& prompt, std::stop_token stop) override
        {
            auto generation = std::make_unique<WatchedGeneration>(inner_->start(prompt, stop), watch_);
            ++watch_->started;
            return generation;
        }
        std::shared_ptr<SpeculativeLlamaEngine> speculativeEngine() const override
        {
            return inner_->speculativeEngine();
        }
        std::shared_ptr<LocalLlmClient> client() const override { return inner_->client(); }

    private:
        class WatchedGeneration final : public Generation {
        public:
            WatchedGeneration(std::unique_ptr<Generation> inner, std::shared_ptr<Watch> watch)
                : inner_(std::move(inner)), watch_(std::move(watch))
            {
            }
            // Counts the call for as long as it is inside the inner next; the Leave destructor
            // lowers the count on return and on a throw alike, so callsInFlight always falls back.
            std::optional<std::string> next(std::stop_token stop) override
            {
                ++watch_->callsInFlight;
                struct Leave {
                    Watch& watch;
                    ~Leave() { --watch.callsInFlight; }
                } leave{*watch_};
                return inner_->next(stop);
            }
            std::optional<SpeculativeLlamaEngine::Stats> stats() const override { return inner_->stats(); }

        private:
            std::unique_ptr<Generation> inner_;
            std::shared_ptr<Watch> watch_;
        };
        std::shared_ptr<LocalPolishModel> inner_;
        std::shared_ptr<Watch> watch_;
    };

    // Made with the loader and handed to each wrapper, so the counters outlive any model they
    // watched.
    std::shared_ptr<Watch> watch_ = std::make_shared<Watch>();
    std::vector<std::weak_ptr<LocalPolishModel>> made_;
};

class PolishServiceLlamaTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The tiny model goes in under the id that polish() uses by default.
        std::filesystem::copy_file(testing::tinyQwen3Model(), registry.modelsDirectory() / "tiny.gguf");
    }
    void TearDown() override
    {
        // The service goes first, then the main queue is drained, so work the service posted runs
        // while the fixture members it refers to still exist.
        service.reset();
        platform::drainMainQueue();
    }
    platform::AsyncStream<PolishStreamEvent> polish(const std::string& id = "tiny.gguf")
    {
        return service->startPolish(kTranscript, Style::magic(), id);
    }
    // Runs a polish until the model has started generating, then cancels it (the state is known by then).
    PolishTiming::LoadState loadStateOfRun(const std::string& id = "tiny.gguf")
    {
        const int startedBefore = loader.watch().started;
        auto stream = polish(id);
        // started grows only once a model is loaded and a generation has begun, so by then the
        // run's load state is settled.
        EXPECT_TRUE(waitUntil([&] { return loader.watch().started > startedBefore; }, "the next load to start"));
        service->cancel(PolishStopReason::cancelled);
        EXPECT_EQ(collectEvents(stream).back(), PolishStreamEvent::stopped(PolishStopReason::cancelled));
        return timingLog.latest()->loadState;
    }

    testing::TempDir dir;
    SystemEngines systemEngines;
    ModelRegistry registry{{dir / "Library", dir / "Library/Application Support", dir / "resources"}, systemEngines};
    platform::ManualClock clock;
    WatchedLoader loader;
    PolishEngineRouter router;
    testing::OwnPolishSwitches polishSwitches{true};
    PolishTimingLog& timingLog = polishSwitches.timingLog;
    // Declared after everything it refers to, so it is destroyed before them.
    std::unique_ptr<PolishService> service =
        std::make_unique<PolishService>(registry, clock, loader, router, polishSwitches.switches, timingLog,
                                        polishSwitches.languages);
};

TEST_F(PolishServiceLlamaTest, LoadStatesFollowWhatIsLoadedAndOnWhichRoad)
{
    std::filesystem::copy_file(testing::tinyQwen3Model(), registry.modelsDirectory() / "copy.gguf");

    // Not awaited yet; the run started next finds this load underway and joins it instead of
    // loading again.
    auto prewarm = service->prewarm("tiny.gguf");
    EXPECT_EQ(loadStateOfRun(), PolishTiming::LoadState::joinedPrewarm);
    Started prewarmed(std::move(prewarm));
    ASSERT_TRUE(testing::waitUntilWorking([&] { return prewarmed.ended(); }, "the prewarm"));
    prewarmed.get();
    EXPECT_EQ(loadStateOfRun(), PolishTiming::LoadState::warm);
    // The prewarm, the joined run and the warm run share one load.
    EXPECT_EQ(loader.releasedBeforeLoad.size(), 1u) << "one load for the prewarm and both runs";
    EXPECT_TRUE(service->speculativeEngine());

    // Another id replaces the loaded model, so this run loads cold and the current id and path
    // follow it.
    EXPECT_EQ(loadStateOfRun("copy.gguf"), PolishTiming::LoadState::cold);
    EXPECT_EQ(service->currentModelID(), "copy.gguf");
    EXPECT_EQ(service->modelURL(), registry.modelsDirectory() / "copy.gguf");

    // Turning speculative decoding off changes the road, so the same copy.gguf is loaded again,
    // cold, now with a client and no speculative engine.
    polishSwitches.defaults.set("polishSpeculativeDecoding", false);
    EXPECT_EQ(loadStateOfRun("copy.gguf"), PolishTiming::LoadState::cold);
    EXPECT_TRUE(service->client());
    EXPECT_FALSE(service->speculativeEngine());
    // Three loads in all (tiny, copy on the speculative road, copy on the client road), each made
    // after the one before it was freed.
    EXPECT_EQ(loader.releasedBeforeLoad, (std::vector<bool>{true, true, true}))
        << "each model went before the next was read";
}

TEST_F(PolishServiceLlamaTest, AFileThatIsNoModelFailsToLoad)
{
    // The temporary stream is flushed and closed at the end of this statement, before the polish
    // reads the file.
    std::ofstream(registry.modelsDirectory() / "junk.gguf") << "not a model at all";
    platform::LogCapture log;
    const auto events = collectEvents(polish("junk.gguf"));
    ASSERT_EQ(events.size(), 1u);
    const auto* failed = events[0].asFailed();
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->error.kind(), PolishEngineError::Kind::loadFailed);
    EXPECT_NE(failed->error.payload().find("junk.gguf"), std::string::npos) << failed->error.payload();
    ASSERT_EQ(log.standardOutputLines().size(), 1u);
    // The one line on standard output carries the payload, which names the file.
    EXPECT_EQ(log.standardOutputLines()[0], "[PolishService] load error: " + failed->error.payload());
    EXPECT_EQ(service->currentModelID(), std::nullopt);
}

TEST_F(PolishServiceLlamaTest, AFifoInPlaceOfAModelIsRefusedAtOnceOnBothRoads)
{
    const auto fifo = registry.modelsDirectory() / "fifo.gguf";
    testing::makeFifo(fifo);
    // Loads directly through the llama loader on each road, without the service in between.
    for (const auto road : {LocalPolishModel::Road::speculative, LocalPolishModel::Road::client}) {
        SCOPED_TRACE(int(road));
        platform::LogCapture log;
        // Opening a FIFO for reading blocks until a writer comes, so a loader that opened it would
        // hang; an empty result means the call did not return in time.
        const auto refusal = testing::returnsWithoutWaitingOn(fifo, [fifo, road] {
            try {
                LocalPolishModelLoader::llama().load(fifo, road, LocalModelParameters::polish());
                return std::string("loaded");
            } catch (const LlamaError& e) {
                return std::string(e.what());
            }
        });
        ASSERT_TRUE(refusal) << "the load waited on the FIFO";
        // Refused with the same error as any failed model load, naming only the file name.
        EXPECT_EQ(*refusal, LlamaError::modelLoadFailed("fifo.gguf").what());
        EXPECT_TRUE(log.contains("Refusing fifo.gguf: not a regular file"));
    }
}

TEST_F(PolishServiceLlamaTest, UnloadDuringARunStopsItAndTheModelCallReturns)
{
    // Once on each road.
    for (const bool speculativeRoad : {true, false}) {
        SCOPED_TRACE(speculativeRoad);
        polishSwitches.defaults.set("polishSpeculativeDecoding", speculativeRoad);
        const int startedBefore = loader.watch().started;
        auto stream = polish();
        ASSERT_TRUE(waitUntil([&] { return loader.watch().started > startedBefore; }, "the next load to start"));
        // Unloading mid-generation ends the stream with a cancel.
        service->unload();
        const auto events = collectEvents(stream);
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events.back(), PolishStreamEvent::stopped(PolishStopReason::cancelled));
        // The stream can end while the generation's next call is still running; waiting for it to
        // return before checking the model is gone.
        ASSERT_TRUE(waitUntil([&] { return loader.watch().callsInFlight == 0; }, "the loader calls to end"));
        EXPECT_FALSE(service->model());
    }
}

TEST_F(PolishServiceLlamaTest, AWholeRunLogsItsTimingAndTheNextReusesThePrefix)
{
    platform::LogCapture log;
    // One run left to finish on its own, with no cancel.
    const auto first = collectEvents(polish());
    ASSERT_FALSE(first.empty());
    EXPECT_FALSE(testing::tokenText(first).empty());
    const auto& last = first.back();
    // The tiny model may end by itself or run into the output cap; either ending passes.
    EXPECT_TRUE(last.asToken() || last == PolishStreamEvent::stopped(PolishStopReason::capped));
    ASSERT_EQ(log.messages("polish-timing").size(), 1u);
    auto timing = timingLog.latest();
    EXPECT_EQ(timing->loadState, PolishTiming::LoadState::cold);
    // The first run fills the prefix cache; the second, on the same model kept loaded and the same
    // prompt, hits it and reuses some of its tokens.
    EXPECT_EQ(timing->prefixCache, PolishPrefixCache::Outcome::fill);
    EXPECT_GT(timing->outputTokens, 0);
    EXPECT_GT(timing->promptTokens.value_or(0), 0);

    collectEvents(polish());
    timing = timingLog.latest();
    EXPECT_EQ(timing->loadState, PolishTiming::LoadState::warm);
    EXPECT_EQ(timing->prefixCache, PolishPrefixCache::Outcome::hit);
    EXPECT_GT(timing->reusedPrefixTokens.value_or(0), 0);
    EXPECT_EQ(service->lastPrefixCache(), PolishPrefixCache::Outcome::hit);
}

// Run by the next test as a process of its own, whose address space it may limit.
TEST_F(PolishServiceLlamaTest, DISABLED_PolishesWithoutRoomForTheDecodeThread)
{
    // Loaded before the thread limit is set, so only the decode thread meets the limit.
    Started prewarm(service->prewarm("tiny.gguf"));
    ASSERT_TRUE(testing::waitUntilWorking([&] { return prewarm.ended(); }, "the prewarm"));
    ASSERT_TRUE(service->model());
    // The model is loaded, and the worker that loaded it waits for the next job, but the engine's decode thread
    // cannot start.
    std::vector<PolishStreamEvent> events;
    {
        // The limit is scoped to this one polish; the run after the block is free of it.
        testing::ThreadLimit limit;
        events = collectEvents(polish());
    }
    ASSERT_EQ(events.size(), 1u);
    const auto* failed = events[0].asFailed();
    ASSERT_TRUE(failed) << ::testing::PrintToString(events[0]);
    EXPECT_EQ(failed->error.kind(), PolishEngineError::Kind::inferenceFailed);
    // The failure to start the decode thread surfaces as the system's error text, and no token
    // went out before it.
    EXPECT_EQ(failed->error.payload(), "Resource temporarily unavailable");

    // The next one starts it.
    events = collectEvents(polish());
    EXPECT_FALSE(testing::tokenText(events).empty());
    EXPECT_TRUE(
        std::ranges::none_of(events, [](const auto& event) { return event.asFailed() || event.isIncomplete(); }));
    // The parent test waits for this line to know the child got through the second polish.
    std::cout << "ended" << std::endl;
}

// A decode thread that cannot start fails the polish with the engine's error; the process goes on.
TEST(PolishServiceLlama, APolishWhoseDecodeThreadCannotStartFailsAndTheNextStartsIt)
{
    // Runs the disabled test above in a child process of its own.
    testing::ChildTest child("PolishServiceLlamaTest.DISABLED_PolishesWithoutRoomForTheDecodeThread", {});
    // As long as the child decodes, however slowly a busy machine lets it.
    EXPECT_FALSE(child.waitFor("ended").empty()) << child.output();
    // After the marker line, gtest's pass summary and a successful exit are required too.
    EXPECT_FALSE(child.waitFor("[  PASSED  ] 1 test").empty()) << child.output();
    EXPECT_TRUE(child.endsWithSuccess()) << child.output();
}

} // namespace
} // namespace parlane
