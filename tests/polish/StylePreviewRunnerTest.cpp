// The Style preview's runner: what the pane is shown through a preview's life, its fingerprint and staleness.
#include "polish/StylePreviewRunner.h"

#include "model/UserPreferences.h"
#include "platform/async/Worker.h"
#include "platform/log/LogCapture.h"
#include "support/ChildTest.h"
#include "support/Started.h"
#include "support/ThreadLimit.h"
#include "support/polish/FixedThreadsLlamaLoader.h"
#include "support/polish/ScriptedLocalPolish.h"
#include "support/polish/TinyQwen3Model.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <latch>
#include <memory>

namespace parlane {
namespace {

using State = StylePreviewRunner::State;
using testing::ModelScript;
using testing::ScriptedStep;
using testing::ScriptGate;
using testing::waitUntil;
using testing::waitUntilWorking;

using testing::previewSample;
using testing::previewRewrite;
constexpr std::string_view US = "\x1F";

Style polishing(std::optional<StyleEngine> engine = std::nullopt)
{
    return testing::polishingStyle({}, std::move(engine));
}

std::string joined(std::initializer_list<std::string_view> parts)
{
    std::string text;
    for (auto part : parts) {
        if (!text.empty())
            text += US;
        text += part;
    }
    return text;
}

TEST(PreviewFingerprint, NamesWhatChangesTheResultInOrder)
{
    Style bare = Style::verbatim();
    bare.normalizesBeforePolish = false;
    bare.engine.reset();
    EXPECT_EQ(previewFingerprint(bare),
              "normalize:false\x1F"
              "engine:default\x1F");

    Style full = polishing(StyleEngine{PolishProvider::local, "qwen3-4b-q4km"});
    full.normalizesBeforePolish = true;
    full.promptProfile->allowances = {StyleAllowance::bulletLists, StyleAllowance::paragraphBreaks};
    const std::string expected =
        joined({"normalize:true", "engine:local:qwen3-4b-q4km", "Be brief", "bulletLists", "paragraphBreaks"});
    EXPECT_EQ(previewFingerprint(full), expected);

    Style same = full;
    same.displayName = "Other";
    same.promptProfile->examples = {{"a", "b"}};
    same.sample = PolishExample{"x", "y"};
    same.intent = "Changed";
    EXPECT_EQ(previewFingerprint(same), expected) << "examples, name and sample are left out";

    const std::vector<std::pair<const char*, std::function<void(Style&)>>> changes = {
        {"allowance order", [](Style& s) { std::ranges::reverse(s.promptProfile->allowances); }},
        {"overlay, untrimmed", [](Style& s) { s.promptProfile->overlay = "Be brief "; }},
        {"normalise", [](Style& s) { s.normalizesBeforePolish = false; }},
        {"engine", [](Style& s) { s.engine = StyleEngine::apple; }},
        {"no engine", [](Style& s) { s.engine.reset(); }},
        {"local without id",
         [](Style& s) {
             s.engine = StyleEngine{PolishProvider::local, std::nullopt};
         }},
    };
    for (const auto& [name, change] : changes) {
        Style changed = full;
        change(changed);
        EXPECT_NE(previewFingerprint(changed), expected) << name;
    }
    Style apple = full;
    apple.engine = StyleEngine::apple;
    EXPECT_EQ(previewFingerprint(apple),
              joined({"normalize:true", "engine:apple", "Be brief", "bulletLists", "paragraphBreaks"}));
    Style noID = full;
    noID.engine = StyleEngine{PolishProvider::local, std::nullopt};
    EXPECT_TRUE(previewFingerprint(noID).starts_with(joined({"normalize:true", "engine:local:", "Be brief"})));
}

class StylePreviewRunnerTest : public ::testing::Test {
protected:
    StylePreviewRunnerTest()
    {
        prefs.setSelectedPolishModelID("m.gguf");
        QObject::connect(&runner, &StylePreviewRunner::stateChanged, [this] { states.push_back(runner.state()); });
        QObject::connect(&runner, &StylePreviewRunner::ranAgainstChanged, [this] { ++ranAgainstSignals; });
        QObject::connect(&runner, &StylePreviewRunner::fellBackToAppEngineChanged, [this] { ++fellBackSignals; });
    }
    void runAndSettle(const Style& style, std::string_view sample)
    {
        runner.run(style, sample, &prefs);
        ASSERT_TRUE(waitUntil([&] { return !runner.state().asRunning(); }, "the preview to settle"));
    }

    testing::InstalledModelsRegistry sharedRegistry{std::vector<std::string>{}};
    testing::ScriptedLocalPolish local;
    UserPreferences prefs;
    StylePreviewRunner runner{sharedRegistry.registry(), {local.service.get(), nullptr}};
    std::vector<State> states;
    int ranAgainstSignals = 0;
    int fellBackSignals = 0;
};

TEST_F(StylePreviewRunnerTest, VerbatimRefusalAndResetAndOnlyRealChangesNotify)
{
    EXPECT_TRUE(runner.state().isIdle());
    EXPECT_TRUE(runner.isStale("anything")) << "nothing has run";

    runner.run(Style::verbatim(), "  Hello there.\n", nullptr);
    EXPECT_EQ(runner.state(), State::done("Hello there."));
    const std::string verbatimPrint = previewFingerprint(Style::verbatim());
    EXPECT_EQ(runner.ranAgainst(), verbatimPrint);
    EXPECT_FALSE(runner.isStale(verbatimPrint));
    EXPECT_TRUE(runner.isStale(previewFingerprint(polishing())));
    EXPECT_FALSE(runner.task()) << "no engine, no task";
    runner.run(Style::verbatim(), "Hello there.", nullptr);
    EXPECT_EQ(states.size(), 1u) << "an equal state is not announced again";
    EXPECT_EQ(ranAgainstSignals, 1);

    // A Style whose model is gone, with no app model either: refused, fallen back, last result's print kept.
    UserPreferences noModel;
    runner.run(polishing(StyleEngine{PolishProvider::local, "gone"}), previewSample, &noModel);
    EXPECT_EQ(runner.state(), State::failed("Pick a polish model on the Models screen to polish your dictations."));
    EXPECT_TRUE(runner.fellBackToAppEngine());
    EXPECT_EQ(runner.ranAgainst(), verbatimPrint);
    runner.run(polishing(), "   ", &noModel);
    EXPECT_EQ(runner.state(), State::failed("Type something into YOU SAY to preview it."));
    EXPECT_FALSE(runner.fellBackToAppEngine()) << "no engine was resolved";
    EXPECT_EQ(fellBackSignals, 2);

    runner.reset();
    EXPECT_TRUE(runner.state().isIdle());
    EXPECT_EQ(runner.ranAgainst(), std::nullopt);
    EXPECT_FALSE(runner.fellBackToAppEngine());
    EXPECT_TRUE(runner.isStale(verbatimPrint));
    EXPECT_TRUE(local.loader.loads().empty()) << "no engine was started";
}

TEST_F(StylePreviewRunnerTest, APreviewRunsShowsItsPartialsAndEndsWithTheVerdict)
{
    auto gate = std::make_shared<ScriptGate>();
    local.loader.book().add(testing::stallingScript("We could meet on Thursday at noon\nand then walk over ", gate,
                                                    "to the office together.<|im_end|>"));

    const Style style = polishing(StyleEngine{PolishProvider::local, "gone"});
    runner.run(style, previewSample, &prefs);
    EXPECT_TRUE(runner.fellBackToAppEngine()) << "the app's model serves";
    EXPECT_EQ(runner.ranAgainst(), previewFingerprint(style));
    EXPECT_TRUE(runner.task());
    ASSERT_TRUE(waitUntil([&] { return gate->isWaiting() && runner.state() != State::running(""); },
                          "the engine at the gate with the preview under way"));
    EXPECT_FALSE(runner.isStale("another print")) << "never stale while running";
    gate->open();
    ASSERT_TRUE(waitUntil([&] { return !runner.state().asRunning(); }, "the preview to settle"));

    ASSERT_GE(states.size(), 3u);
    EXPECT_EQ(states.front(), State::running(""));
    ASSERT_TRUE(states[1].asRunning());
    EXPECT_TRUE(states[1].asRunning()->partial.starts_with("We could meet on Thursday at noon\n"));
    EXPECT_EQ(states.back(),
              State::done("We could meet on Thursday at noon\nand then walk over to the office together."));
    EXPECT_TRUE(runner.task()) << "kept after it ends";

    // The next run hits the output cap: the sample stands with the cleaned output as the refused text.
    ModelScript capped;
    for (int i = 0; i < 400; ++i)
        capped.steps.push_back(ScriptedStep::piece("w"));
    local.loader.book().add(capped);
    runAndSettle(style, previewSample);
    EXPECT_EQ(runner.state(), State::done(previewSample, PolishFallbackReason::truncated, std::string(383 - 14, 'w')));
}

TEST_F(StylePreviewRunnerTest, ASampleTooLongForTheContextIsDoneBeforeAnyEngineStarts)
{
    std::string longSample;
    while (longSample.size() < 30000)
        longSample += "we could meet on thursday at noon ";
    runner.run(polishing(), longSample, &prefs);
    const std::string trimmed = longSample.substr(0, longSample.size() - 1);
    EXPECT_EQ(runner.state(), State::done(trimmed, PolishFallbackReason::overflow));
    platform::drainMainQueue();
    EXPECT_TRUE(local.loader.loads().empty());
    EXPECT_EQ(local.loader.book().started(), 0);
}

TEST_F(StylePreviewRunnerTest, ANewerPreviewHidesEverythingOfTheOlder)
{
    auto gate = std::make_shared<ScriptGate>();
    local.loader.book().add(testing::stallingScript("FIRST FIRST FIRST FIRST\nFIRST FIRST FIRST FIRST ", gate,
                                                    "FIRST FIRST FIRST FIRST FIRST\n"));
    local.loader.book().add(ModelScript::pieces({previewRewrite}));

    runner.run(polishing(), "first sample", &prefs);
    ASSERT_TRUE(waitUntil([&] { return gate->isWaiting() && runner.state() != State::running(""); },
                          "the engine at the gate with the preview under way"));
    ASSERT_TRUE(runner.state().asRunning());
    EXPECT_NE(runner.state().asRunning()->partial.find("FIRST"), std::string::npos) << "the first one had shown text";
    const auto firstTask = *runner.task();

    const std::size_t before = states.size();
    runner.run(polishing(), previewSample, &prefs);
    EXPECT_TRUE(firstTask.isCancelled());
    gate->open(); // were the first one still read, its last piece would show now
    ASSERT_TRUE(waitUntil([&] { return !runner.state().asRunning(); }, "the preview to settle"));
    platform::drainMainQueue();

    for (std::size_t i = before; i < states.size(); ++i) {
        const auto* running = states[i].asRunning();
        const auto* done = states[i].asDone();
        EXPECT_TRUE((running && running->partial.find("FIRST") == std::string::npos) ||
                    (done && done->text == previewRewrite))
            << "state " << i;
    }
    EXPECT_EQ(runner.state(), State::done(previewRewrite));

    // Back to back, before either reads anything: only the last one's result shows. The first may be cancelled
    // before it reaches the model, so each script goes to its own sample's run.
    local.loader.book().addFor("first sample", ModelScript::pieces({"FIRST FIRST FIRST FIRST FIRST FIRST FIRST\n"}));
    local.loader.book().addFor(previewSample, ModelScript::pieces({previewRewrite}));
    const std::size_t quick = states.size();
    runner.run(polishing(), "first sample", &prefs);
    runner.run(polishing(), previewSample, &prefs);
    ASSERT_TRUE(waitUntil([&] { return !runner.state().asRunning(); }, "the preview to settle"));
    platform::drainMainQueue();
    for (std::size_t i = quick; i < states.size(); ++i) {
        const auto* running = states[i].asRunning();
        EXPECT_TRUE(!running || running->partial.find("FIRST") == std::string::npos) << "state " << i;
    }
    EXPECT_EQ(runner.state(), State::done(previewRewrite));
}

TEST_F(StylePreviewRunnerTest, ARunnerThatGoesAwayIsNotWrittenAgain)
{
    auto gate = std::make_shared<ScriptGate>();
    local.loader.book().add(testing::stallingScript("We could meet on Thursday at noon\nand then walk over ", gate));
    auto shortLived = std::make_unique<StylePreviewRunner>(sharedRegistry.registry(),
                                                           PolishRehearsal::Engines{local.service.get(), nullptr});
    shortLived->run(polishing(), previewSample, &prefs);
    ASSERT_TRUE(waitUntil([&] { return gate->isWaiting(); }, "the engine to reach the gate"));
    shortLived.reset();
    gate->open();
    ASSERT_TRUE(waitUntil([&] { return !local.service->isPolishing(); }, "the polish service to go idle"));
    platform::drainMainQueue();
}

// The preview on the tiny model through the real polish service, its model decoding on `threads` threads.
struct TinyModelPreview {
    TinyModelPreview(std::vector<State>& states, int threads = 1) : loader(threads)
    {
        std::filesystem::copy_file(testing::tinyQwen3Model(), registry.modelsDirectory() / "tiny.gguf");
        QObject::connect(&runner, &StylePreviewRunner::stateChanged,
                         [this, &states] { states.push_back(runner.state()); });
        prefs.setSelectedPolishModelID("tiny.gguf");
    }
    // A run still going (a test that failed before it ended) reads the clock and the router when it ends: it ends
    // before they go, and what it left on the main loop runs while they are there.
    ~TinyModelPreview()
    {
        service.cancel(PolishStopReason::cancelled);
        EXPECT_TRUE(testing::waitUntilWorking([&] { return !service.isPolishing(); }, "the polish to stop"));
        platform::drainMainQueue();
    }
    TinyModelPreview(const TinyModelPreview&) = delete;
    TinyModelPreview& operator=(const TinyModelPreview&) = delete;

    void run()
    {
        runner.run(Style::magic(), previewSample, &prefs);
        ASSERT_TRUE(testing::waitUntilWorking([&] { return !runner.state().asRunning(); }, "the preview to settle"));
    }

    testing::TempDir dir;
    SystemEngines systemEngines;
    ModelRegistry registry{{dir / "Library", dir / "Library/Application Support", dir / "resources"}, systemEngines};
    platform::ManualClock clock;
    PolishEngineRouter router;
    testing::FixedThreadsLlamaLoader loader;
    testing::OwnPolishSwitches polishSwitches;
    PolishService service{
        registry, clock, loader, router, polishSwitches.switches, polishSwitches.timingLog, polishSwitches.languages};
    StylePreviewRunner runner{registry, {&service, nullptr}};
    UserPreferences prefs;
};

TEST(StylePreviewRunnerLlama, APreviewOnTheTinyModelRunsToAResult)
{
    std::vector<State> states;
    TinyModelPreview(states).run();
    platform::drainMainQueue();

    ASSERT_GE(states.size(), 2u);
    std::string previous;
    for (std::size_t i = 0; i + 1 < states.size(); ++i) {
        const auto* running = states[i].asRunning();
        ASSERT_TRUE(running) << "state " << i;
        EXPECT_TRUE(running->partial.starts_with(previous)) << "the raw partial only grows";
        previous = running->partial;
    }
    EXPECT_FALSE(previous.empty()) << "the model's text showed while it ran";
    const auto* done = states.back().asDone();
    ASSERT_TRUE(done) << "the tiny model answers something";
    if (done->reason) {
        EXPECT_EQ(done->text, previewSample);
        EXPECT_TRUE(done->rejected);
    } else {
        EXPECT_FALSE(done->text.empty());
        EXPECT_FALSE(done->rejected);
    }
}

// A take's polish, read until its first words, then stopped: "words", or how it ended before them.
QCoro::Task<std::string> firstWordsOfATake(PolishService& service)
{
    auto events = service.startPolish(testing::takeTranscript, polishing(), std::string("tiny.gguf"));
    std::string seen = "ended";
    for (;;) {
        auto next = events.next();
        const std::optional<PolishStreamEvent> event = co_await std::move(next);
        if (!event)
            break;
        if (event->asToken()) {
            seen = "words";
            break;
        }
        if (const auto* failed = event->asFailed()) {
            seen = "failed: " + failed->error.errorDescription() + " (" + failed->error.payload() + ")";
            break;
        }
        if (event->isIncomplete()) {
            seen = "incomplete";
            break;
        }
    }
    service.cancel(PolishStopReason::cancelled);
    co_return seen;
}

// The previews and takes' polishes the next test makes beside the neighbour.
constexpr int kRunsBesideTheNeighbour = 6;

// Run by the next test as a process of its own, whose address space it may limit.
TEST(StylePreviewRunnerLlamaChild, DISABLED_PolishesBesideANeighbourThatFillsAndFreesTheThreadRoom)
{
    platform::LogCapture log;
    std::vector<State> states;
    TinyModelPreview preview(states, 2);
    // Each run to its first words: its prefill and its first steps, on whichever worker takes them.
    const auto previewAndTake = [&preview] {
        preview.runner.run(Style::magic(), previewSample, &preview.prefs);
        ASSERT_TRUE(waitUntilWorking(
            [&] {
                const auto* running = preview.runner.state().asRunning();
                return !running || !running->partial.empty();
            },
            "the preview's first words"));
        EXPECT_TRUE(preview.runner.state().asRunning() || preview.runner.state().asDone())
            << ::testing::PrintToString(preview.runner.state());
        preview.runner.reset();
        preview.service.cancel(PolishStopReason::cancelled);
        ASSERT_TRUE(waitUntilWorking([&] { return !preview.service.isPolishing(); }, "the preview to stop"));

        testing::Started take(firstWordsOfATake(preview.service));
        ASSERT_TRUE(waitUntilWorking([&] { return take.ended(); }, "the take's first words"));
        EXPECT_EQ(take.get(), "words");
        ASSERT_TRUE(waitUntilWorking([&] { return !preview.service.isPolishing(); }, "the take's polish to stop"));
    };
    // Before the limit: the model loaded, its decode threads started, and what its context keeps sized.
    previewAndTake();
    // A line after each run: the parent's wait on this process counts its ceiling from the last one.
    std::cout << "ran before the limit" << std::endl;
    // Workers that never ran a decode, idle, as other work leaves the pool: the jobs below go to them in turn.
    {
        auto together = std::make_shared<std::latch>(12);
        for (int i = 0; i < 12; ++i)
            platform::startOnWorker([together] { together->arrive_and_wait(); });
        ASSERT_TRUE(waitUntilWorking([] { return platform::workersIdle(); }, "the workers to be idle"));
    }
    testing::leaveThreadStacks(3);
    {
        testing::ThreadLimit limit;
        limit.allow(3); // the neighbour's own and two it fills and frees
        testing::ThreadChurn neighbour;
        for (int i = 0; i < kRunsBesideTheNeighbour; ++i) {
            SCOPED_TRACE(i);
            previewAndTake();
            std::cout << "ran " << i + 1 << " beside the neighbour" << std::endl;
        }
    }
    const auto said = log.messages("llama");
    EXPECT_TRUE(std::ranges::none_of(said, [](const std::string& line) { return line.starts_with("Decoding with"); }))
        << "no decode looked for threads to start";
    std::cout << "ended" << std::endl;
}

// libgomp ends the whole process (status 1) when it cannot start a thread a decode needs, as when a decode looked for
// room, found it, and the neighbour took it before libgomp started the thread. The engine's decodes start none once
// it has decoded, on whichever worker its runs are.
TEST(StylePreviewRunnerLlama, PreviewsAndTakesPolishBesideANeighbourThatFillsAndFreesTheThreadRoom)
{
    testing::ChildTest child(
        "StylePreviewRunnerLlamaChild.DISABLED_PolishesBesideANeighbourThatFillsAndFreesTheThreadRoom", {});
    // As long as the child decodes, however slowly a busy machine lets it: each of its runs takes its own bound.
    EXPECT_FALSE(child.waitFor("ended").empty()) << child.output();
    EXPECT_FALSE(child.waitFor("[  PASSED  ] 1 test").empty()) << child.output();
    EXPECT_TRUE(child.endsWithSuccess()) << child.output();
}

} // namespace

void PrintTo(const StylePreviewRunner::State& state, std::ostream* out)
{
    if (const auto* running = state.asRunning())
        *out << "running(\"" << running->partial << "\")";
    else if (const auto* done = state.asDone())
        *out << "done(\"" << done->text << "\", " << (done->reason ? toRaw(*done->reason) : "no reason") << ", "
             << (done->rejected ? "\"" + *done->rejected + "\"" : "nothing rejected") << ")";
    else if (const auto* failed = state.asFailed())
        *out << "failed(\"" << failed->message << "\")";
    else
        *out << "idle";
}

} // namespace parlane
