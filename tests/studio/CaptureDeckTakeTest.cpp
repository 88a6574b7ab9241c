// The capture deck's button on the take road: the deck wired to a real panel manager the way the program wires it,
// the take recording from a fake microphone.
#include "support/dictation/TakeRoadFixture.h"
#include "support/WaitUntil.h"

#include "catalog/ModelRegistry.h"
#include "support/platform/speech/ScriptedSpeechTranscriber.h"
#include "studio/CaptureDeck.h"
#include "studio/DeckWaveform.h"
#include "studio/MicButton.h"
#include "kit/KitAnimation.h"
#include "kit/MetaText.h"
#include "widgets/Widgets.h"

#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

namespace parlane {
namespace {

using namespace parlane::testing;

class CaptureDeckTake : public TakeRoadFixture {
protected:
    CaptureDeckTake()
    {
        // A platform whose system transcriber runs, so that the deck offers a take.
        systemEngines.transcriber = std::make_shared<platform::ScriptedSpeechTranscriber>();
        starts_ = QObject::connect(&coordinator, &RecordingCoordinator::isRecordingChanged,
                                   [this](bool recording) { takesStarted += recording ? 1 : 0; });
    }
    ~CaptureDeckTake() override { QObject::disconnect(starts_); }

    // The full deck above the compact one, on the fixture's take commands.
    void showDecks()
    {
        CaptureDeckModel::Services services;
        services.commands = &commands;
        window = std::make_unique<QWidget>();
        auto* column = new QVBoxLayout(window.get());
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(12);
        full = new CaptureDeck(true, *store, coordinator, registry, kit, services);
        compact = new CaptureDeck(false, *store, coordinator, registry, kit, services);
        column->addWidget(full);
        column->addWidget(compact);
        column->addStretch();
        showAt(window.get(), {1000, 170});
    }

    int takesStarted = 0;
    ModelRegistry registry{ModelRegistry::platformLocations(library, platform::Resources{libraryDir / "resources"}),
                           systemEngines};
    const KitAnimation instantAnimations{0};
    std::unique_ptr<QWidget> window;
    CaptureDeck* full = nullptr;
    CaptureDeck* compact = nullptr;

private:
    QMetaObject::Connection starts_;
};

TEST_F(CaptureDeckTake, AClickStartsOneTakeInThePanelAndTheDeckFollowsItUntilASecondClickStopsIt)
{
    addPreferences();
    showDecks();
    ASSERT_EQ(compact->hintWord()->text(), "START");

    click(full->micButton());
    EXPECT_EQ(takesStarted, 1);
    EXPECT_FALSE(coordinator.skipPolish()) << "not transcript-only";
    EXPECT_EQ(panel.calls, (std::vector<std::string>{"ensure", "content", "place", "front"}));
    EXPECT_EQ(coordinator.previousCallerApp(), kEditor);

    // The deck follows the take's own phase and the levels of what it hears.
    ASSERT_TRUE(waitUntilRecording());
    feed(0.5, 0.3f);
    settle();
    EXPECT_EQ(coordinator.phase(), CapturePhase::recording);
    EXPECT_EQ(compact->hintWord()->text(), "STOP");
    EXPECT_EQ(full->micButton()->symbolName(), "stop.fill");
    const auto bars = full->waveform()->shownBars();
    ASSERT_EQ(bars.size(), 30u);
    EXPECT_EQ(std::ranges::count_if(bars, [](const auto& bar) { return bar.live; }), 5) << "one bar per buffer";
    EXPECT_GT(bars.back().height, 3.0);
    shot(window.get(), "recording");

    click(full->micButton());
    EXPECT_EQ(stopsAsked, 1);
    EXPECT_EQ(takesStarted, 1) << "no second take";
    EXPECT_EQ(panel.count("content"), 1);

    ASSERT_TRUE(waitForOuts(1));
    ASSERT_TRUE(waitUntil([&] { return coordinator.phase() == CapturePhase::idle; }, "the coordinator to go idle"));
    settle();
    EXPECT_EQ(compact->hintWord()->text(), "START");
    EXPECT_EQ(takesStarted, 1);
}

} // namespace
} // namespace parlane
