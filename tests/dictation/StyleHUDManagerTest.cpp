/*
 * Tests the style HUD manager, which shows a card naming a style or a notice and places it at the
 * bottom centre of a screen. It keeps one panel for every showing and sets a new view each time.
 * Each showing restarts the hide delay: 1.1 s for a style, four seconds for a notice. HUD bundles
 * a manual clock, the fake panel's record, a count of factory calls and an optional TaskScope that
 * takes the pending hide. Other tests cover withdrawing a notice, a missing screen and destroying
 * the manager with a hide pending.
 */
#include "dictation/StyleHUDManager.h"

#include "FakeHintPanel.h"
#include "support/platform/async/ManualClock.h"
#include "platform/async/TaskScope.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

using namespace parlane;
using parlane::testing::FakeStyleHUDPanel;
using parlane::testing::HintPanelRecord;

namespace {

// The first rect is the whole screen and the second the available area. The cases below use the
// whole width for the centre and the available bottom for the height.
const ScreenGeometry kScreen{QRect(0, 0, 800, 800), QRect(0, 0, 800, 760)};

struct HUD {
    // With no tasks scope, the manager is given null for its pending hides.
    explicit HUD(std::optional<ScreenGeometry> screen = kScreen, QSize size = {120, 40},
                 platform::TaskScope* tasks = nullptr)
        : manager(
              [this, screen, size] {
                  ++panelsMade;
                  return std::make_unique<FakeStyleHUDPanel>(record, screen, size);
              },
              clock, tasks)
    {
    }
    // Declared before manager, so the clock and record outlive nothing that uses them during
    // construction.
    platform::ManualClock clock;
    HintPanelRecord record;
    int panelsMade = 0;
    StyleHUDManager manager;
};

TEST(StyleHUDManager, PlacesTheCardAtTheBottomCentreOfTheScreen)
{
    struct Case {
        ScreenGeometry screen;
        QSize size;
        QPoint expected;
    };
    // x = screen.x + (screen.width − width) / 2 rounded, and y = available bottom − 120 − height.
    // The third case gives 1920 + (1280 − 200) / 2 = 2460 and 228 + 996 − 120 − 50 = 1054. The odd
    // width gives 339.5, rounded to 340.
    const Case cases[] = {
        // The available bottom, not the screen's, decides the height; the whole width decides the centre.
        {kScreen, {120, 40}, {340, 760 - 120 - 40}},
        {{QRect(0, 0, 800, 800), QRect(60, 0, 740, 800)}, {120, 40}, {340, 640}},
        // A second screen to the right and below.
        {{QRect(1920, 200, 1280, 1024), QRect(1920, 228, 1280, 996)}, {200, 50}, {1920 + 540, 228 + 996 - 170}},
        // An odd width: centred to the nearest pixel.
        {kScreen, {121, 40}, {340, 600}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StyleHUDManager::origin(c.size, c.screen), c.expected) << c.size.width();
}

TEST(StyleHUDManager, ShowsForOnePointOneSecondsAndANewShowingRestartsTheTime)
{
    HUD hud;
    hud.manager.show(Style::magic());
    EXPECT_EQ(hud.panelsMade, 1);
    EXPECT_TRUE(hud.record.visible);
    EXPECT_EQ(hud.record.topLeft, QPoint(340, 600));

    hud.clock.advance(0.5);
    auto longer = Style::magic();
    longer.displayName = "A much longer style name";
    hud.manager.show(longer);
    EXPECT_EQ(hud.panelsMade, 1) << "the panel is kept";
    EXPECT_EQ(hud.record.contents, 2) << "a new view each time";
    EXPECT_EQ(hud.record.shownNames.back(), "A much longer style name");

    // Without the restart, the first hide would have run at 1.1 s. The second showing at 0.5 s
    // moves it to 1.6 s.
    hud.clock.advance(1.0); // 1.5 s: the first hide was replaced
    EXPECT_TRUE(hud.record.visible);
    EXPECT_EQ(hud.record.orderOuts, 0);
    hud.clock.advance(0.1); // 1.6 s
    EXPECT_FALSE(hud.record.visible);
    EXPECT_EQ(hud.record.orderOuts, 1);
    hud.clock.advance(5.0);
    // Replacing a showing replaces its hide instead of adding one, so only one order-out ever
    // runs.
    EXPECT_EQ(hud.record.orderOuts, 1) << "one hide per pending showing";
}

// Quitting closes the application's scope, which keeps the pending hide: the hide is cancelled and never runs.
TEST(StyleHUDManager, APendingHideJoinsTheScopeItIsGivenAndClosingItCancelsTheHide)
{
    platform::TaskScope tasks;
    HUD hud(kScreen, {120, 40}, &tasks);
    hud.manager.show(Style::magic());
    // The pending hide is the one task running in the scope.
    EXPECT_EQ(tasks.running(), 1u);
    // The scope is closed on a spawned task and waited on until it finishes.
    const auto closing = platform::spawn([&tasks](std::stop_token) { return tasks.close(); });
    ASSERT_TRUE(parlane::testing::waitUntil([&] { return closing.isFinished(); }, "the scope to close"));
    hud.clock.advance(2.0);
    EXPECT_TRUE(hud.record.visible);
    EXPECT_EQ(hud.record.orderOuts, 0) << "the cancelled hide never ran";
}

TEST(StyleHUDManager, ANoticeStaysFourSecondsUnlessAStyleReplacesIt)
{
    HUD hud;
    hud.manager.showNotice("Your text is on the clipboard.");
    EXPECT_EQ(hud.record.shownNames, std::vector<std::string>{"Your text is on the clipboard."});
    EXPECT_EQ(hud.record.topLeft, QPoint(340, 600));
    hud.clock.advance(3.9);
    EXPECT_TRUE(hud.record.visible);
    hud.clock.advance(0.1);
    EXPECT_FALSE(hud.record.visible);

    hud.manager.showNotice("Your text is on the clipboard.");
    hud.clock.advance(0.5);
    hud.manager.show(Style::magic());
    // The Style replaces the notice's four seconds with its own 1.1 s, so the card is gone 1.6 s
    // after the notice.
    hud.clock.advance(1.1);
    EXPECT_FALSE(hud.record.visible) << "the Style's own time";
    // One order-out for the first notice's hide and one for the Style's.
    EXPECT_EQ(hud.record.orderOuts, 2);
}

// A notice that no longer holds goes at once, where the card still shows it; what replaced it stays its time.
TEST(StyleHUDManager, AWithdrawnNoticeGoesAtOnceOnlyWhileTheCardShowsIt)
{
    const std::string notice = "Your text is on the clipboard.";
    struct Case {
        const char* what;
        bool otherNotice;
        bool style;
        bool hidden;
        bool visibleAfter;
    };
    // Only "still shown" hides at once. When a later showing replaced the notice, that showing
    // keeps its own timer. When the card is already hidden, withdrawing does nothing.
    const Case cases[] = {
        {"still shown", false, false, false, false},
        {"another notice shown since", true, false, false, true},
        {"a Style shown since", false, true, false, true},
        {"hidden already", false, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HUD hud;
        hud.manager.showNotice(notice);
        if (c.otherNotice)
            hud.manager.showNotice("Another notice.");
        if (c.style)
            hud.manager.show(Style::magic());
        if (c.hidden)
            hud.clock.advance(StyleHUDManager::noticeDismissalDelay);
        hud.manager.withdrawNotice(notice);
        EXPECT_EQ(hud.record.visible, c.visibleAfter);
        hud.clock.advance(StyleHUDManager::noticeDismissalDelay);
        EXPECT_FALSE(hud.record.visible);
        // Exactly one order-out per case, so a withdrawal that hides the card also drops its
        // pending hide.
        EXPECT_EQ(hud.record.orderOuts, 1) << "one hide in all";
    }
}

TEST(StyleHUDManager, WithoutAScreenThePanelKeepsItsPosition)
{
    HUD hud(std::nullopt);
    hud.manager.show(Style::plain());
    // With no screen the panel is never moved, yet it still shows.
    EXPECT_FALSE(hud.record.topLeft.has_value());
    EXPECT_TRUE(hud.record.visible);
}

TEST(StyleHUDManager, APendingHideEndsWithTheManager)
{
    platform::ManualClock clock;
    HintPanelRecord record;
    {
        StyleHUDManager manager([&] { return std::make_unique<FakeStyleHUDPanel>(record, kScreen, QSize(10, 10)); },
                                clock);
        manager.show(Style::magic());
    }
    clock.advance(2.0);
    EXPECT_EQ(record.orderOuts, 0);
    // No order-out and no sleeper left on the clock, so destroying the manager cancelled the hide
    // and stopped its wait.
    EXPECT_EQ(clock.sleeperCount(), 0u);
}

TEST(StyleHUDManager, TheCallableShowsOnItsManager)
{
    HUD hud;
    // showCallable returns a function bound to this manager, and calling it shows the given style.
    hud.manager.showCallable()(Style::email());
    EXPECT_EQ(hud.record.shownNames, std::vector<std::string>{Style::email().displayName});
}

} // namespace
