/*
 * Tests the capture deck in its full and compact forms together, reading their labels, tooltips,
 * accessibility, meter bars and week figures after driving the state they show. The fixture puts
 * both decks in one window over one RecordingCoordinator, model registry, hot-key kit and the
 * widget test's container, so a single change has to reach both decks. Tests change the
 * coordinator's phase and levels, the chord, unsaved preferences, usage days or which system
 * engines exist, and then settle before reading the decks. A click on the mic button is checked by
 * what the take commands ask of the panel double. The fixed clock at kNow makes the week cut-off
 * and the shots repeatable.
 */
#include "dictation/KeyBind.h"
#include "dictation/KeyBinds.h"
#include "catalog/ManifestFixture.h"
#include "catalog/ModelRegistry.h"
#include "model/CustomStyle.h"
#include "model/UsageDay.h"
#include "model/UsageLedger.h"
#include "model/UserPreferences.h"
#include "platform/async/NotificationCenter.h"
#include "platform/base/LocalDay.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/coreml/CoreMLRuntime.h"
#include "platform/hotkeys/HotKeyKit.h"
#include "support/platform/speech/ScriptedSpeechTranscriber.h"
#include "studio/CaptureDeck.h"
#include "studio/DeckStats.h"
#include "studio/DeckWaveform.h"
#include "studio/MicButton.h"
#include "kit/Dimming.h"
#include "kit/KeyCap.h"
#include "kit/KitText.h"
#include "kit/MetaText.h"
#include "support/TempDir.h"
#include "support/dictation/TakePanelDouble.h"
#include "support/platform/workspace/FakeWindowInspector.h"
#include "widgets/AccessibleWalk.h"
#include "widgets/WidgetTest.h"
#include "widgets/Widgets.h"

#include <QAccessible>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace parlane {
namespace {

using namespace parlane::testing;
using namespace std::chrono_literals;

// Tuesday 10 March 2026, 15:00 UTC (the fixture pins UTC).
const platform::TimePoint kNow = std::chrono::sys_days{std::chrono::year{2026} / 3 / 10} + 15h;

class CaptureDeckTest : public WidgetTest {
protected:
    // The front application the workspace reports; a test expects the panel to be shown for this
    // same application.
    CaptureDeckTest() { workspace.front = platform::RunningApplication{4242, 7, "parlane"}; }

    CaptureDeckModel::Services services()
    {
        // Built in the order Services declares: the take commands, a display-name lookup, a clock
        // and an engine resolver.
        return {&commands,
                [](std::string_view id) -> std::optional<std::string> {
                    // Only this id has a display name; for any other id the meta line falls back
                    // to the id itself, so "x-model" reads "X-MODEL".
                    if (id == "parakeet-tdt-0.6b-v3")
                        return "Parakeet TDT 0.6B v3";
                    return std::nullopt;
                },
                [this] { return now; },
                [this](bool usesSystemTranscriber, const std::string& modelID) {
                    // The registry is passed by the fixture, so engines the tests add to
                    // systemEngines after show() still decide what the deck reports.
                    return currentTranscriptionEngine(usesSystemTranscriber, modelID, registry);
                }};
    }

    // Both decks, the full one above the compact one, as one window.
    void show()
    {
        // The window owns everything; the layout parents both decks to it, and full and compact
        // stay non-owning pointers.
        window = std::make_unique<QWidget>();
        auto* column = new QVBoxLayout(window.get());
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(12);
        // true builds the full deck and false the compact one; both take the same container,
        // coordinator, registry and kit.
        full = new CaptureDeck(true, container(), coordinator, registry, kit, services());
        compact = new CaptureDeck(false, container(), coordinator, registry, kit, services());
        column->addWidget(full);
        column->addWidget(compact);
        column->addStretch();
        showAt(window.get(), {1000, 170});
        // Settles once so that heights and the first labels are in place before any assertion.
        settle();
    }

    // The returned pointer lets tests change preferences later without saving, which the decks
    // must still pick up.
    std::shared_ptr<UserPreferences> addPreferences()
    {
        auto prefs = std::make_shared<UserPreferences>();
        context().insert(prefs);
        context().save();
        return prefs;
    }

    void addDay(int daysBack, double seconds, std::int64_t words, std::int64_t takes)
    {
        // daysBack 0 is today; with the cut-off at the start of the day six days back, daysBack 6
        // counts and 7 does not.
        context().insert(std::make_shared<UsageDay>(platform::startOfLocalDay(now, -daysBack), seconds, words, takes));
        context().save();
        settle();
    }

    void setPhase(CapturePhase phase)
    {
        // isRecording is true for every phase except idle, including transcribing and polishing.
        coordinator.setIsRecording(phase != CapturePhase::idle);
        coordinator.setPhase(phase);
        settle();
    }

    void bindChord(bool bound)
    {
        // Unbinding clears the chord; binding puts back the start bind's default chord, so the
        // headline reads "Ctrl+Alt+Space" again.
        kit.setChord(startRecordingBindName(),
                     bound ? std::optional(startRecordingBindName().defaultChord) : std::nullopt);
        // The change is announced on the default center before settling, and only then are the
        // headline and hint read.
        platform::NotificationCenter::defaultCenter().post(kKeyBindsDidChange);
        settle();
    }

    QString meta() const { return full->metaLine()->text(); }

    struct MetaCase {
        std::function<void()> set;
        const char* expected;
        // Null means the compact deck shows the same text as the full one.
        const char* compact = nullptr; // the compact deck's, when it differs
    };
    // Each change, written elsewhere and unsaved, shows in both decks' meta lines.
    void expectMetaLines(const std::vector<MetaCase>& cases)
    {
        for (const auto& c : cases) {
            // Labels any failure with the expected text of the case that failed.
            SCOPED_TRACE(c.expected);
            c.set();
            settle();
            EXPECT_EQ(meta(), c.expected);
            EXPECT_EQ(compact->metaLine()->text(), c.compact ? c.compact : c.expected);
        }
    }

    // The catalogue the deck asks whether an engine can run: what the test writes into the resources, on this
    // platform unless a test stands in for one that runs Core ML.
    SystemEngines systemEngines;
    // systemEngines is declared above the registry because members are built in declaration order
    // and the registry is given it.
    ModelRegistry registry{{library(), library() / "Application Support", resources()}, systemEngines};
    TempDir dir;
    // The defaults live in a plist inside the temporary directory, so chord bindings end with the
    // test.
    platform::UserDefaults defaults{"test.deck", dir / "keybinds.plist"};
    platform::HotKeyKit kit{defaults, platform::HotKeyKit::Server::none};
    RecordingCoordinator coordinator;
    platform::FakeWorkspace workspace;
    platform::TimePoint now = kNow;
    // The take's commands over a panel double: what the button asks of the panel.
    TakePanelDouble panel;
    platform::FakeClipboard clipboard;
    platform::FakeKeyPoster keys;
    platform::ManualClock deliveryClock;
    platform::FakeWindowInspector inspector;
    TextDelivery delivery{{clipboard, keys, workspace, {}, {}, &inspector}, deliveryClock};
    // Declared after the coordinator, panel, workspace and delivery it refers to, so they already
    // exist when it is built.
    TakeCommands commands{coordinator, panel, workspace, delivery, {}};
    std::unique_ptr<QWidget> window;
    CaptureDeck* full = nullptr;
    CaptureDeck* compact = nullptr;
};

TEST_F(CaptureDeckTest, HeadlinesHintsAndTheButtonFollowThePhaseAndTheChord)
{
    writeManifest(resources(), {parakeetManifestModel()});
    // The manifest plus a running Core ML runtime give the chosen engine somewhere to run, so the
    // deck reads Ready instead of the no-engine text.
    systemEngines.coreML = platform::CoreMLRuntime(true); // a speech engine runs here
    show();
    EXPECT_EQ(full->height(), 104);
    EXPECT_EQ(compact->height(), 40);
    EXPECT_EQ(full->headline()->text(), "Press Ctrl+Alt+Space, talk, and press it again");
    EXPECT_TRUE(compact->hint()->isVisible());
    EXPECT_EQ(compact->hintWord()->text(), "START");
    EXPECT_EQ(compact->keyCap()->text(), "Ctrl+Alt+Space");
    EXPECT_EQ(tooltipOf(compact->hint()), "Press Ctrl+Alt+Space, talk, and press it again");

    // Without a chord, the headline drops the key and the compact hint hides.
    bindChord(false);
    EXPECT_EQ(full->headline()->text(), "Start dictation");
    EXPECT_FALSE(compact->hint()->isVisible());
    bindChord(true);

    // Transcribing and polishing hide the hint and offer "Start recording", while paused still
    // offers STOP.
    struct Case {
        CapturePhase phase;
        const char* headline;
        const char* word;
        const char* hint; // null: no hint
        const char* tooltip;
        const char* symbol;
    };
    const std::vector<Case> cases = {
        {CapturePhase::idle, "Press Ctrl+Alt+Space, talk, and press it again", "Ready", "START", "Start recording",
         "mic.fill"},
        {CapturePhase::recording, "Listening…", "Recording", "STOP", "Stop recording", "stop.fill"},
        {CapturePhase::paused, "Paused — the take is still open", "Paused", "STOP", "Stop recording", "stop.fill"},
        {CapturePhase::transcribing, "Transcribing what you said", "Transcribing", nullptr, "Start recording",
         "mic.fill"},
        {CapturePhase::polishing, "Polishing", "Polishing", nullptr, "Start recording", "mic.fill"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.word);
        setPhase(c.phase);
        EXPECT_EQ(full->headline()->text(), c.headline);
        EXPECT_EQ(compact->phaseWord()->text(), c.word);
        EXPECT_EQ(compact->hint()->isVisible(), c.hint != nullptr);
        if (c.hint) {
            EXPECT_EQ(compact->hintWord()->text(), c.hint);
        }
        EXPECT_EQ(tooltipOf(full->micButton()), c.tooltip);
        EXPECT_EQ(accessibleOf(full->micButton()).name, c.tooltip);
        EXPECT_EQ(accessibleOf(full->micButton()).role, QAccessible::Button);
        EXPECT_EQ(full->micButton()->symbolName(), c.symbol);
        // The meta line carries the phase word in capitals, for example "RECORDING".
        EXPECT_TRUE(meta().contains(QString(c.word).toUpper())) << meta().toStdString();
        shot(window.get(), QString("phase-") + c.word);
    }

    // Today's figures are added only to show them in every phase's shot; nothing here asserts
    // them.
    addDay(0, 754, 12345, 9);
    for (const auto& c : cases) {
        setPhase(c.phase);
        shot(window.get(), QString("figures-") + c.word);
    }
}

TEST_F(CaptureDeckTest, MetaLineNamesEngineAndStyleAndFollowsThePreferences)
{
    show();
    // No speech engine runs here until the test stands in for the system transcriber.
    EXPECT_EQ(meta(), "PARAKEET (LOCAL) · NOT READY · STYLE: MAGIC");

    auto prefs = addPreferences();
    auto custom = CustomStyle::create("Board minutes");
    custom->setCreatedAt(kNow);
    auto later = CustomStyle::create("Board minutes later");
    later->setCreatedAt(kNow + 1h);
    context().insert(custom);
    context().insert(later);
    context().save();

    // The system transcriber of a platform that has one.
    systemEngines.transcriber = std::make_shared<platform::ScriptedSpeechTranscriber>();
    // Each setter runs and then settles: "apple" gives APPLE SPEECH, local with an empty id gives
    // NO ENGINE, "plain" shows as NOTE, an unknown style id falls back to MAGIC, and with no
    // current style the default style shows.
    expectMetaLines({
        {[&] { prefs->setSelectedSTTModelID("parakeet-tdt-0.6b-v3"); }, "PARAKEET TDT 0.6B V3 · READY · STYLE: MAGIC"},
        {[&] { prefs->setSttProvider("apple"); }, "APPLE SPEECH · READY · STYLE: MAGIC"},
        {[&] {
             prefs->setSttProvider("local");
             prefs->setSelectedSTTModelID("");
         },
         "NO ENGINE · READY · STYLE: MAGIC"},
        {[&] { prefs->setSelectedSTTModelID("x-model"); }, "X-MODEL · READY · STYLE: MAGIC"},
        {[&] { prefs->setCurrentStyle("plain"); }, "X-MODEL · READY · STYLE: NOTE"},
        {[&] { prefs->setCurrentStyle(custom->id()); }, "X-MODEL · READY · STYLE: BOARD MINUTES"},
        {[&] { prefs->setCurrentStyle("gone"); }, "X-MODEL · READY · STYLE: MAGIC"},
        {[&] {
             prefs->setCurrentStyle(std::nullopt);
             prefs->setDefaultStyle("email");
         },
         "X-MODEL · READY · STYLE: EMAIL"},
    });

    // A transcript-only take still shows the preferences' Style.
    coordinator.setSkipPolish(true);
    setPhase(CapturePhase::recording);
    EXPECT_EQ(meta(), "X-MODEL · RECORDING · STYLE: EMAIL");
}

TEST_F(CaptureDeckTest, AChosenEngineThatCannotRunHereReadsAsNoEngine)
{
    writeManifest(resources(), {parakeetManifestModel()});
    auto prefs = addPreferences();
    show();

    // Beside the compact deck's "Not ready", its meta line does not say it again.
    expectMetaLines({
        {[&] { prefs->setSttProvider("apple"); }, "NO ENGINE · NOT READY · STYLE: MAGIC", "NO ENGINE · STYLE: MAGIC"},
        {[&] {
             prefs->setSttProvider("local");
             prefs->setSelectedSTTModelID("parakeet-tdt-0.6b-v3");
         },
         "NO ENGINE · NOT READY · STYLE: MAGIC", "NO ENGINE · STYLE: MAGIC"},
        {[&] { prefs->setSelectedSTTModelID("x-model"); }, "X-MODEL · READY · STYLE: MAGIC"},
    });
    prefs->setSelectedSTTModelID("");
    settle();
    shot(window.get(), "no-engine");
}

TEST_F(CaptureDeckTest, MeterShowsTheNewestLevelsRightmostAndIdleBarsElsewhere)
{
    EXPECT_EQ(CaptureDeckModel::loudness(0), 0.0f);
    EXPECT_EQ(CaptureDeckModel::barHeight(0), 3.0);
    // At zero, a bar sits at its 3-point floor with 0.45 opacity; at 1.0, it is 28 points at full
    // opacity.
    EXPECT_EQ(CaptureDeckModel::barOpacity(0), 0.45);
    EXPECT_EQ(CaptureDeckModel::loudness(1.0f), 1.0f);
    EXPECT_EQ(CaptureDeckModel::barHeight(1.0f), 28.0);
    EXPECT_EQ(CaptureDeckModel::barOpacity(1.0f), 1.0);
    // −6 dB is above the −10 dB ceiling.
    EXPECT_EQ(CaptureDeckModel::barHeight(0.5f), 28.0);
    // A level of −32.5 dB must map to a position of 0.5 before the 0.7 power, giving about 0.616.
    EXPECT_NEAR(CaptureDeckModel::loudness(std::pow(10.0f, -32.5f / 20.0f)), std::pow(0.5f, 0.7f), 1e-5);

    show();
    setPhase(CapturePhase::recording);
    // Twelve levels against 30 bars make bars 18 to 29 live; only the last one is loud.
    for (int i = 0; i < 12; ++i)
        coordinator.appendLevel(i == 11 ? 1.0f : 0.0f);
    settle();
    auto bars = full->waveform()->shownBars();
    ASSERT_EQ(bars.size(), 30u);
    for (int i = 0; i < 30; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(bars[i].live, i >= 18);
        if (i < 18) {
            EXPECT_EQ(bars[i].height, 3.0);
        }
    }
    // The loud newest level is rightmost at full height, and the silent level before it is at the
    // floor.
    EXPECT_EQ(bars[29].height, 28.0);
    EXPECT_EQ(bars[28].height, 3.0);
    EXPECT_EQ(bars[28].opacity, 0.45);
    shot(window.get(), "meter-live");

    // Only the phase changes and isRecording stays true, yet paused shows no live bars.
    coordinator.setPhase(CapturePhase::paused);
    settle();
    bars = full->waveform()->shownBars();
    EXPECT_TRUE(std::ranges::none_of(bars, [](const auto& b) { return b.live; }));

    // Assistive technology skips the meter.
    QAccessibleInterface* meter = QAccessible::queryAccessibleInterface(full->waveform());
    ASSERT_NE(meter, nullptr);
    // Assistive technology is told the meter is invisible.
    EXPECT_TRUE(meter->state().invisible);
}

TEST_F(CaptureDeckTest, WeekFiguresCountTheLastSevenDaysAndFollowTheLedger)
{
    show();
    EXPECT_FALSE(full->stats()->words()->isVisible());
    // A day with zero figures still gives no week figures, and the stats stay hidden.
    addDay(3, 0, 0, 0);
    EXPECT_FALSE(full->model().weekFigures());
    EXPECT_FALSE(full->stats()->words()->isVisible());

    // Seven days back is before the cut-off.
    addDay(7, 600, 1000, 3);
    EXPECT_FALSE(full->model().weekFigures());
    EXPECT_EQ(CaptureDeckModel::weekCutoff(kNow), platform::startOfLocalDay(kNow, -6));

    struct Case {
        double seconds;
        const char* time;
    };
    // Rounds to the nearest minute with halves up, and anything under 30 s reads "< 1 min".
    for (const auto& c : std::vector<Case>{{29, "< 1 min"}, {30, "1 min"}, {89, "1 min"}, {90, "2 min"}}) {
        SCOPED_TRACE(c.seconds);
        const auto figures = CaptureDeckModel::weekFigures({0, 1, c.seconds});
        ASSERT_TRUE(figures);
        EXPECT_EQ(figures->time, c.time);
    }

    // Six days back counts, and a take counted while the deck shows updates it.
    addDay(6, 60, 12000, 2);
    addDay(0, 30, 345, 1);
    ASSERT_TRUE(full->stats()->words()->isVisible());
    EXPECT_EQ(full->stats()->words()->value(), "12,345");
    EXPECT_EQ(full->stats()->words()->label(), "WORDS THIS WEEK");
    EXPECT_EQ(full->stats()->time()->value(), "2 min");
    EXPECT_EQ(full->stats()->time()->label(), "DICTATED THIS WEEK");
    // A take counted by the ledger while the deck panel.shows.
    UsageLedger::recordTake(context(), "one two three", 60.0, kNow);
    settle();
    EXPECT_EQ(full->stats()->words()->value(), "12,348");
    EXPECT_EQ(full->stats()->time()->value(), "3 min");
    // The stats sit at the deck's trailing end.
    EXPECT_GT(full->stats()->geometry().left(), full->waveform()->geometry().right());
}

TEST_F(CaptureDeckTest, WhereNoSpeechEngineRunsTheDeckSaysSoAndInvitesNoTake)
{
    const QString noEngine = "No speech engine runs on this computer, so dictation can't start; polishing, Styles, "
                             "the dictionary and history still work.";
    writeManifest(resources(), {parakeetManifestModel()});
    auto prefs = addPreferences();
    // Parakeet is chosen, but Core ML is never turned on here, so the engine cannot run.
    prefs->setSelectedSTTModelID("parakeet-tdt-0.6b-v3");
    context().save();
    show();
    EXPECT_EQ(full->headline()->text(), noEngine);
    EXPECT_EQ(compact->phaseWord()->text(), "Not ready") << "not \"Ready\" where no take can start";
    EXPECT_EQ(compact->metaLine()->text(), "NO ENGINE · STYLE: MAGIC") << "\"Not ready\" beside it says it once";
    EXPECT_EQ(meta(), "NO ENGINE · NOT READY · STYLE: MAGIC");
    EXPECT_FALSE(compact->hint()->isVisible()) << "no chord to press";
    EXPECT_EQ(tooltipOf(compact->metaLine()), noEngine);
    MicButton* mic = full->micButton();
    EXPECT_FALSE(mic->isEnabled());
    EXPECT_EQ(tooltipOf(mic), noEngine);
    // A disabled button keeps its action name and gives the reason as its description.
    EXPECT_EQ(accessibleOf(mic).name, "Start recording") << "a refused button keeps its name";
    EXPECT_EQ(accessibleOf(mic).description, noEngine);
    EXPECT_LT(Dimming::opacity(mic), 1.0);
    // Clicking the disabled, dimmed button must not ask the panel for a take.
    click(mic);
    EXPECT_TRUE(panel.shows.empty()) << "no take is asked for";
    shot(window.get(), "no-engine-idle");

    // A take already up can still be stopped.
    setPhase(CapturePhase::recording);
    EXPECT_TRUE(mic->isEnabled());
    EXPECT_EQ(tooltipOf(mic), "Stop recording");
    EXPECT_EQ(accessibleOf(mic).name, "Stop recording");
    EXPECT_EQ(compact->hintWord()->text(), "STOP");
    setPhase(CapturePhase::idle);
    EXPECT_FALSE(mic->isEnabled());

    // Where the chosen engine runs, the deck is as it always was (from its next refresh on: after a take here).
    systemEngines.coreML = platform::CoreMLRuntime(true);
    setPhase(CapturePhase::recording);
    setPhase(CapturePhase::idle);
    EXPECT_EQ(full->headline()->text(), "Press Ctrl+Alt+Space, talk, and press it again");
    EXPECT_EQ(compact->phaseWord()->text(), "Ready");
    EXPECT_TRUE(compact->hint()->isVisible());
    EXPECT_EQ(tooltipOf(compact->metaLine()), "");
    EXPECT_TRUE(mic->isEnabled());
    EXPECT_EQ(tooltipOf(mic), "Start recording");
    EXPECT_EQ(Dimming::opacity(mic), 1.0);
    click(mic);
    EXPECT_EQ(panel.shows.size(), 1u);
}

TEST_F(CaptureDeckTest, TheButtonStopsATakeThatIsUpOrStartsANewOne)
{
    writeManifest(resources(), {parakeetManifestModel()});
    systemEngines.coreML = platform::CoreMLRuntime(true);
    show();
    // Transcribing shows the mic symbol, yet a click finishes the open take rather than showing
    // the panel.
    setPhase(CapturePhase::transcribing);
    ASSERT_EQ(full->micButton()->symbolName(), "mic.fill");
    click(full->micButton());
    EXPECT_EQ(panel.count("finish"), 1);
    EXPECT_TRUE(panel.shows.empty());

    setPhase(CapturePhase::idle);
    click(full->micButton());
    EXPECT_EQ(panel.count("finish"), 1);
    ASSERT_EQ(panel.shows.size(), 1u);
    // The panel is shown with the test's container, for the front application.
    EXPECT_EQ(panel.shows[0].first, &container());
    EXPECT_EQ(panel.shows[0].second, workspace.front);
    EXPECT_FALSE(coordinator.skipPolish());

    // The panel starts the take; the deck follows.
    coordinator.setIsRecording(true);
    coordinator.setPhase(CapturePhase::recording);
    coordinator.appendLevel(0.3f);
    settle();
    EXPECT_EQ(compact->hintWord()->text(), "STOP");
    EXPECT_TRUE(full->waveform()->shownBars().back().live);
    click(full->micButton());
    // The second click while recording asks for a second finish and no new show.
    EXPECT_EQ(panel.count("finish"), 1 + 1);
    EXPECT_EQ(panel.shows.size(), 1u);
}

} // namespace
} // namespace parlane
