// The recording panel on the whole take road, offscreen: its window, placement and reuse, the capture and failure
// layouts with their refits, pause, the appearance, and the Style picker over the store.
#include "support/dictation/TakeRoadFixture.h"
#include "support/WaitUntil.h"

#include "dictation/views/RecordView.h"
#include "dictation/views/RecordingPanelWindow.h"
#include "dictation/views/StylePickerMenu.h"
#include "dictation/views/WaveformView.h"
#include "model/CustomStyle.h"
#include "model/RecordSchema.h"
#include "model/StyleRoster.h"
#include "platform/async/TaskHandle.h"
#include "kit/Appearance.h"
#include "kit/KitAnimation.h"
#include "kit/KitText.h"
#include "widgets/Widgets.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>

#include <gtest/gtest.h>

using namespace parlane;
using Kind = RecordingState::Kind;
using parlane::testing::hexOf;
using parlane::testing::waitUntil;

namespace {

// Refuses every take, with a cause that looks like markup.
class RefusingTranscriber final : public TakeTranscriber {
public:
    // Each take gets an empty result, so only the refusal below decides the outcome.
    QCoro::Task<TranscriptionResult> transcribe(std::filesystem::path, bool, std::string, std::stop_token) override
    {
        co_return TranscriptionResult{};
    }
    // The refusal ignores its arguments, so every take fails with this title and a cause that
    // contains markup characters.
    std::optional<TakeFailure> refusal(bool, const std::string&) override
    {
        return TakeFailure{"Could not transcribe", "<i>x</i> & nothing else."};
    }
};

class RecordingPanel : public parlane::testing::TakeRoadFixture {
protected:
    RecordingPanel()
    {
        // A fixed font keeps the measured sizes and the wrapped line counts of the failure cause
        // the same from run to run.
        QApplication::setFont(QFont(QStringLiteral("DejaVu Sans")));
        makeManager(host, coachMark);
    }
    // Resetting the manager here runs before the members are destroyed, so host, which is declared
    // later, still exists while the manager is torn down.
    ~RecordingPanel() override
    {
        // The manager goes before the window it drives.
        manager.reset();
    }

    QWidget& window() { return *host.window(); }
    RecordView& view() { return *host.view(); }
    // Runs the queued refit.
    void settle()
    {
        // Three passes let events that were posted while handling earlier ones, such as the queued
        // refit, run as well.
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }
    // The window and view must both equal the view's size hint, centred horizontally and 40 px
    // from the top. On the 800-wide screen a 200-wide view is expected at x = 400 - 100 = 300.
    void expectPlacedAndFitted(const char* when)
    {
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        const QSize size = view().sizeHint();
        EXPECT_EQ(window().size(), size) << when;
        EXPECT_EQ(view().size(), size) << when;
        EXPECT_EQ(window().x(), screen.width() / 2 - size.width() / 2) << when;
        EXPECT_EQ(window().y(), 40) << when;
    }

    // Made before the panel, gone after it: instant animations, and no desktop preference of light or dark.
    const KitAnimation instantAnimations{0};
    const StudioAppearance noDesktopPreference{[] { return std::optional<Appearance>(); }};
    // Members are built in order and destroyed in reverse, so the animation and appearance
    // settings outlive host. The lambda reads compositing each time it is called, so a test can
    // switch it before the panel shapes itself.
    RecordingPanelWindow host{[this] { return compositing; }};
    bool compositing = true;
};

TEST_F(RecordingPanel, IsMadeOncePlacedAtTheTopCentreAndFollowsTheTakeRoad)
{
    // The placement numbers below assume this 800 by 800 offscreen screen.
    ASSERT_EQ(QGuiApplication::primaryScreen()->geometry(), QRect(0, 0, 800, 800));
    addPreferences();
    // No frame is reported before the first take creates the window.
    EXPECT_FALSE(host.frame());
    requestTake();
    ASSERT_NE(host.window(), nullptr);
    QWidget* first = &window();
    const Qt::WindowFlags flags = first->windowFlags();
    for (const Qt::WindowType flag : {Qt::Tool, Qt::FramelessWindowHint, Qt::WindowStaysOnTopHint,
                                      Qt::WindowDoesNotAcceptFocus, Qt::X11BypassWindowManagerHint})
        EXPECT_TRUE(flags.testFlag(flag)) << flag;
    EXPECT_FALSE(flags.testFlag(Qt::WindowTransparentForInput)) << "the panel takes clicks";
    EXPECT_TRUE(first->testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_TRUE(first->testAttribute(Qt::WA_AlwaysShowToolTips)) << "the picker's hover help in a panel never active";
    EXPECT_TRUE(first->testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_TRUE(first->isVisible());
    expectPlacedAndFitted("first show");
    EXPECT_EQ(host.frame(), first->geometry());
    EXPECT_TRUE(first->mask().isEmpty()) << "a composed screen shows the rounded corners without a mask";
    EXPECT_FALSE(view().showsFailure());
    // In the capture layout the height is just the slot between the vertical margins.
    EXPECT_EQ(view().sizeHint().height(), 2 * RecordView::kMarginV + RecordView::kSlotHeight);

    // Recording: the levels reach the waveform, drawn on its 60-high canvas centred on the slot.
    ASSERT_TRUE(waitUntilRecording());
    // feed is given a time in seconds and an amplitude, and the RMS values it produces should
    // reach the waveform unchanged.
    feed(1.5, 0.3f);
    EXPECT_EQ(view().waveform()->levels(), vm().rmsValues());
    EXPECT_FALSE(view().waveform()->levels().empty());
    const QRect slot(view().levelSlot()->mapTo(&view(), QPoint(0, 0)), view().levelSlot()->size());
    // QRect::center().y() of a 60-high rect starting at t is t + 29, so starting at the slot
    // centre minus 29 puts both centres on the same row.
    EXPECT_EQ(view().waveform()->geometry(), QRect(slot.x(), slot.center().y() - 29, 60, 60));
    EXPECT_EQ(view().waveform()->geometry().center().y(), slot.center().y());
    // A rising and falling voice for the picture: bars of every height.
    for (const float amplitude : {0.002f, 0.006f, 0.02f, 0.06f, 0.2f, 0.3f, 0.1f, 0.03f, 0.01f, 0.004f})
        feed(0.1, amplitude);
    parlane::testing::shot(&view(), "capture");

    // Quiet ends the take: delivered and the panel ordered out.
    feedQuietUntilStop();
    // The hide follows the stop asynchronously, so the test waits for it rather than checking at
    // once.
    ASSERT_TRUE(waitUntil([&] { return !first->isVisible(); }, "the first panel to hide"));
    EXPECT_FALSE(first->isVisible());
    EXPECT_EQ(take().state(), RecordingState::done());
    EXPECT_FALSE(coordinator.isRecording());

    // The next take reuses the window with a new view in the capture layout, placed again.
    RecordView* old = &view();
    // Moving the window away shows that the next show places it again instead of keeping the old
    // spot.
    first->move(5, 5);
    requestTake();
    EXPECT_EQ(&window(), first);
    EXPECT_NE(&view(), old);
    EXPECT_FALSE(view().showsFailure());
    EXPECT_TRUE(first->isVisible());
    expectPlacedAndFitted("second show");
    // A show while it is up only brings it forward.
    RecordView* current = &view();
    // A third request while the panel is up must keep the current view.
    requestTake();
    EXPECT_EQ(&view(), current);
    commands.cancel();
    ASSERT_TRUE(waitUntil([&] { return !first->isVisible(); }, "the first panel to hide"));
    EXPECT_FALSE(first->isVisible());
}

TEST_F(RecordingPanel, AFailureGrowsThePanelRefitsOnANewCauseAndDismissHidesIt)
{
    // The capture layout: the slot, the divider and the picker between the margins.
    const int captureWidth = 2 * RecordView::kMarginH + 60 + 10 + 1 + 10 + 23;
    for (const Appearance appearance : {Appearance::dark, Appearance::light}) {
        const char* name = appearance == Appearance::dark ? "dark" : "light";
        SCOPED_TRACE(name);
        // The environment variable chooses the appearance, and refresh makes StudioAppearance read
        // it again.
        parlane::testing::ScopedEnv env("PARLANE_APPEARANCE", name);
        StudioAppearance::refresh();
        // Denying the microphone makes the take fail before any recording starts.
        microphoneGranted = false;
        requestTake();
        // Both conditions are awaited because the failure shows before the refit widens the
        // window.
        ASSERT_TRUE(waitUntil([&] { return take().showsFailure() && window().width() > captureWidth; },
                              "the failure with the panel widened"));
        ASSERT_TRUE(view().showsFailure());
        EXPECT_FALSE(coordinator.isRecording());
        EXPECT_EQ(view().failureTitle()->text(), "NO MICROPHONE COULD BE OPENED");
        // The title colour depends on the appearance, so each pass of the loop expects its own
        // value.
        EXPECT_EQ(hexOf(view().failureTitle()->color().on(&view())),
                  appearance == Appearance::dark ? "#E8A33D" : "#9A5B05");
        EXPECT_EQ(QString::fromStdString(take().failure()->cause), view().failureCause()->text());
        EXPECT_LE(view().failureCause()->width(), RecordView::kFailureColumnWidth);
        // More than two line heights of the 11.5 font shows the cause wrapped within the failure
        // column.
        EXPECT_GT(view().failureCause()->height(), 2 * QFontMetrics(StudioFont::system11_5.font()).height())
            << "the cause wraps onto several lines";
        EXPECT_GT(window().width(), captureWidth) << "grown";
        expectPlacedAndFitted("failure");
        parlane::testing::shot(&view(), "failure");

        // Another cause: fitted and centred again. The take finished again has recorded nothing.
        const QSize before = window().size();
        // finishTake runs on a spawned task, and the test waits until it is done before it settles
        // the refit.
        auto again = platform::spawn([&](std::stop_token) { return take().finishTake(); });
        ASSERT_TRUE(waitUntil([&] { return again.isFinished(); }, "the second finish"));
        settle();
        EXPECT_EQ(view().failureTitle()->text(), "NOTHING WAS RECORDED");
        EXPECT_EQ(view().failureCause()->text(), "The take ended before any audio reached the microphone.");
        EXPECT_NE(window().size(), before);
        expectPlacedAndFitted("second failure");
        parlane::testing::shot(&view(), "failure-second");

        // Finish and pause are ignored now; "Dismiss" resets the take and hides the panel.
        commands.finish();
        commands.togglePause();
        settle();
        EXPECT_TRUE(view().showsFailure());
        EXPECT_TRUE(window().isVisible());
        parlane::testing::click(view().dismissButton());
        EXPECT_EQ(take().state(), RecordingState::idle());
        EXPECT_FALSE(window().isVisible());

        // A cause that looks like markup shows as typed.
        takeTranscriber = std::make_shared<RefusingTranscriber>();
        requestTake();
        ASSERT_TRUE(waitUntil([&] { return take().showsFailure(); }, "the refusal"));
        settle();
        EXPECT_EQ(view().failureTitle()->text(), "COULD NOT TRANSCRIBE");
        EXPECT_EQ(view().failureCause()->text(), "<i>x</i> & nothing else.");
        expectPlacedAndFitted("markup failure");
        parlane::testing::shot(&view(), "failure-markup");
        parlane::testing::click(view().dismissButton());
        EXPECT_FALSE(window().isVisible());
        // Both settings are restored so the next appearance in the loop starts from a working
        // microphone and the default transcriber.
        takeTranscriber = nullptr;
        microphoneGranted = true;
    }
}

TEST_F(RecordingPanel, PauseSwapsTheWaveformForPausedAndTheFillFollowsTheAppearance)
{
    // Without compositing the panel cuts its corners with a mask, which the next checks look at.
    compositing = false;
    parlane::testing::ScopedEnv env("PARLANE_APPEARANCE", "dark");
    StudioAppearance::refresh();
    requestTake();
    ASSERT_TRUE(waitUntilRecording());
    feed(0.5, 0.3f);
    // Without a compositing manager the corners are cut away.
    EXPECT_FALSE(window().mask().contains(QPoint(0, 0)));
    EXPECT_TRUE(window().mask().contains(QPoint(window().width() / 2, window().height() / 2)));
    // Without preferences the picker shows the default Style.
    EXPECT_EQ(view().picker()->toolTip(), "Style: Magic");
    EXPECT_EQ(view().picker()->symbolName(), "wand.and.sparkles");

    // The geometry is kept so that after the resume the waveform can be shown to return to the
    // same place.
    const QRect waveform = view().waveform()->geometry();
    EXPECT_TRUE(view().waveform()->isVisible());
    EXPECT_FALSE(view().pausedText()->isVisible());
    commands.togglePause();
    ASSERT_TRUE(waitUntil([&] { return vm().isPaused(); }, "the take to pause"));
    settle();
    EXPECT_TRUE(view().pausedText()->isVisible());
    EXPECT_FALSE(view().waveform()->isVisible());
    // The paused text lives inside the level slot, so the swap leaves the layout's size unchanged.
    EXPECT_EQ(view().pausedText()->parentWidget(), view().levelSlot());
    EXPECT_TRUE(view().levelSlot()->rect().contains(view().pausedText()->geometry()));
    EXPECT_EQ(hexOf(view().pausedText()->color().on(&view())), "#E8A33D");
    EXPECT_EQ(window().size(), view().sizeHint()) << "pausing changes no size";
    parlane::testing::shot(&view(), "paused");

    commands.togglePause();
    ASSERT_TRUE(waitUntil([&] { return !vm().isPaused(); }, "the take to resume"));
    settle();
    EXPECT_TRUE(view().waveform()->isVisible());
    EXPECT_FALSE(view().pausedText()->isVisible());
    EXPECT_EQ(view().waveform()->geometry(), waveform);

    // The same view repaints in the other appearance's panel colours.
    RecordView* shown = &view();
    // Six pixels in from the left at mid-height lies inside the panel's fill, away from the cut
    // corners.
    const QPoint inside(6, view().height() / 2);
    EXPECT_EQ(hexOf(parlane::testing::pixelAt(&view(), inside)), "#0C0E12");
    // Light comes first and dark last, so the view ends in the appearance the test started with.
    for (const auto& [value, fill] : {std::pair{"light", "#F7F8FA"}, std::pair{"dark", "#0C0E12"}}) {
        parlane::testing::ScopedEnv change("PARLANE_APPEARANCE", value);
        StudioAppearance::refresh();
        // A change of appearance repaints the same view rather than building a new one.
        EXPECT_EQ(&view(), shown);
        EXPECT_EQ(hexOf(parlane::testing::pixelAt(&view(), inside)), fill) << value;
    }
    commands.cancel();
    ASSERT_TRUE(waitUntil([&] { return !window().isVisible(); }, "the panel to hide"));
}

TEST_F(RecordingPanel, ThePickerListsTheRosterAndAChoiceIsSaved)
{
    addPreferences();
    requestTake();
    ASSERT_TRUE(waitUntilRecording());
    StylePickerMenu& picker = *view().picker();
    EXPECT_EQ(picker.toolTip(), "Style: Magic");
    // The menu must list the roster's display names in the same order.
    const auto roster = StyleRoster::styles(context());
    QStringList names;
    for (const Style& style : roster)
        names << QString::fromStdString(style.displayName);
    QStringList shown;
    QAction* email = nullptr;
    for (QAction* action : picker.items()->actions()) {
        shown << action->text();
        if (action->text() == "Email")
            email = action;
    }
    EXPECT_EQ(shown, names);
    ASSERT_NE(email, nullptr);

    // Triggering the Email action must save the choice to the preferences.
    email->trigger();
    settle();
    EXPECT_EQ(fetchPreferences(context())->currentStyle(), "email");
    {
        // Reopening the store file in its own scope shows that the choice reached disk, not just
        // the open context.
        platform::ModelContainer reopened{recordSchema(), dir / "default.store"};
        const auto rows = reopened.mainContext().fetch<UserPreferences>();
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0]->currentStyle(), "email");
    }
    EXPECT_EQ(picker.symbolName(), "envelope");
    EXPECT_EQ(picker.toolTip(), "Style: Email");
    // After the choice the test expects the fourth menu entry to carry the data "checkmark".
    EXPECT_EQ(picker.items()->actions()[3]->data().toString(), "checkmark");

    // A Style added elsewhere is in the next menu.
    context().insert(std::make_shared<CustomStyle>("C0FFEE", "<i>x</i>", platform::TimePoint{}));
    context().save();
    settle();
    QStringList after;
    for (QAction* action : picker.items()->actions())
        after << action->text();
    EXPECT_TRUE(after.contains("<i>x</i>")) << after.join(", ").toStdString();
    parlane::testing::shot(&view(), "picker");
    commands.cancel();
    ASSERT_TRUE(waitUntil([&] { return !window().isVisible(); }, "the panel to hide"));
}

} // namespace
