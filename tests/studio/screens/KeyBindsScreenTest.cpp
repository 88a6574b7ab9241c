/*
 * Drives the real KeyBindsScreen widget: its texts, group list and rows, and their accessible
 * names. It also covers scrolling to a chosen group, recording chords by mouse and by keys,
 * refusals, where the focus goes after rows are rebuilt, screen reader announcements, clear, the
 * reset dialog, and leaving the screen. The fixture builds the same defaults, kit and coordinator
 * stack as the model test and counts kKeyBindsDidChange posts in changes. show() builds a fresh
 * screen each time. Tests look rows up by bind id on every use, because a stored or refused chord
 * rebuilds the rows and leaves an older BindRow pointer pointing at a row that is gone.
 */
#include "dictation/KeyBind.h"
#include "dictation/KeyBinds.h"
#include "dictation/RecordingCoordinator.h"
#include "platform/async/NotificationCenter.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/hotkeys/HotKeyKit.h"
#include "kit/BindRow.h"
#include "kit/DetailPane.h"
#include "kit/FocusRing.h"
#include "kit/ListColumn.h"
#include "kit/ListRows.h"
#include "kit/MetaText.h"
#include "kit/PaneCrumb.h"
#include "kit/StudioButton.h"
#include "kit/StudioGroup.h"
#include "kit/StudioPalette.h"
#include "studio/screens/KeyBindsScreen.h"
#include "studio/screens/GroupRowsSeen.h"
#include "support/kit/RowTitles.h"
#include "support/WindowWaits.h"
#include "widgets/AccessibleTree.h"
#include "widgets/AccessibleWalk.h"
#include "widgets/WidgetTest.h"
#include "widgets/Widgets.h"

#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <functional>
#include <vector>

#include <gtest/gtest.h>

namespace parlane {
namespace {

using namespace parlane::testing;
using platform::KeyChord;
namespace carbon = platform::carbon;

// Builds a QString from UTF-8, so literals holding an ellipsis or a dash compare correctly.
QString u(const char* text)
{
    return QString::fromUtf8(text);
}

class KeyBindsScreenTest : public WidgetTest {
protected:
    // The observer is connected before any screen exists, so every post in a test is counted, even
    // one made while the screen is built.
    KeyBindsScreenTest()
    {
        posts = platform::NotificationCenter::defaultCenter().addObserver(kKeyBindsDidChange,
                                                                          [this](const auto&) { ++changes; });
    }

    // Assigning to screen destroys any earlier screen before the new one shows at 1000 by 640.
    // settle() lets layout and pending events finish before the test reads anything.
    KeyBindsScreen& show()
    {
        screen = std::make_unique<KeyBindsScreen>(kit, coordinator);
        showAt(screen.get(), {1000, 640});
        settle();
        return *screen;
    }
    // Asks the screen each time rather than caching, since rows are replaced when they are made
    // anew.
    BindRow* row(const std::string& id) { return screen->row(id); }
    // The caps come out in KeyBind::all() order, which is the order of the expected list in the
    // reset test.
    QStringList caps()
    {
        QStringList out;
        for (const auto& b : KeyBind::all())
            out << row(b.id())->cap()->text();
        return out;
    }
    QString crumb() { return shownText(reinterpret_cast<QWidget*>(screen->crumb()->line())); }
    // Keys go to the screen itself, not to the focused widget. Capture must work from there.
    void key(Qt::Key k, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyClick(screen.get(), k, modifiers);
        settle();
    }
    // Reads the chord the kit has stored, not what the row shows; the two differ after a refusal.
    std::optional<KeyChord> chordOf(const std::string& id) { return kit.chord(KeyBind::withID(id).name); }

    TempDir dir;
    platform::UserDefaults defaults{"test.keybinds.screen", dir / "keybinds.plist"};
    platform::HotKeyKit kit{defaults, platform::HotKeyKit::Server::none};
    RecordingCoordinator coordinator;
    // Holding the connection as a member keeps the change counter wired for the fixture's whole
    // life.
    platform::Connection posts;
    int changes = 0;
    // Declared last, so it is destroyed first, while the kit and coordinator it was built on still
    // exist.
    std::unique_ptr<KeyBindsScreen> screen;
};

TEST_F(KeyBindsScreenTest, TextsGroupsAndRows)
{
    show();
    EXPECT_EQ(shownText(reinterpret_cast<QWidget*>(screen->listColumn()->countText())), "3 GROUPS");
    const auto seen = groupRowsSeen(*screen->groupRows());
    // Groups are listed in the order of KeyBindsScreenModel::groups(), each with three binds.
    EXPECT_EQ(seen.titles, (QStringList{"Global", "While recording", "Anywhere"}));
    EXPECT_EQ(seen.metas, (QStringList{"3 shortcuts", "3 shortcuts", "3 shortcuts"}));
    // The first name is the list's own title; each group row joins its title and meta text with a
    // comma.
    EXPECT_EQ(accessibleNames(*screen->groupRows()),
              (QStringList{"Key Binds", "Global, 3 shortcuts", "While recording, 3 shortcuts",
                           "Anywhere, 3 shortcuts"}));
    const QStringList texts = visibleTexts(screen.get());
    EXPECT_TRUE(texts.contains("Key Binds"));
    EXPECT_TRUE(texts.contains("Reset to defaults"));
    // The crumb shows the model's crumb for the first group, Global, in capitals.
    EXPECT_EQ(crumb(), "WORK ANYWHERE IN THE SYSTEM");
    EXPECT_TRUE(texts.contains(u("Click any shortcut and press the keys you want. Start dictation is the one worth "
                                 "keeping — press it, talk, and press it again. Everything else is optional.")));

    QStringList titles;
    // Every bind's row shows the bind's detail, or none, and always has a clear mark.
    for (const auto& b : KeyBind::all()) {
        titles << row(b.id())->content().title;
        EXPECT_EQ(row(b.id())->content().detail,
                  b.detail ? std::optional<QString>(QString::fromStdString(*b.detail)) : std::nullopt);
        EXPECT_NE(row(b.id())->clearButton(), nullptr);
        // A screen reader says the row as a button by its bind and chord, and the mark by what it clears.
        const AccessibleNode button = accessibleOf(row(b.id())->button());
        EXPECT_EQ(button.role, QAccessible::Button);
        EXPECT_EQ(button.name, row(b.id())->content().title + ", " + row(b.id())->cap()->text());
        const AccessibleNode mark = accessibleOf(row(b.id())->clearButton());
        EXPECT_EQ(mark.role, QAccessible::Button);
        EXPECT_EQ(mark.name, "Clear shortcut");
        EXPECT_EQ(mark.description, row(b.id())->content().title);
    }
    // The button's description is the bind's detail followed by the click hint.
    EXPECT_EQ(accessibleOf(row("startRecording")->button()).name, "Start dictation, Ctrl+Alt+Space");
    EXPECT_EQ(accessibleOf(row("startRecording")->button()).description,
              "Record with the current style. Click to rebind.");
    EXPECT_EQ(titles,
              (QStringList{"Start dictation", "Transcript only", "Cycle style", "Finish and polish", "Cancel", "Pause",
                           "Paste last result", "Open history", "Re-polish last"}));
    EXPECT_EQ(row("startRecording")->content().detail, "Record with the current style");
    EXPECT_EQ(row("finishRecording")->content().detail, std::nullopt);
    // The object name is the model's rowIdentity for the bind.
    EXPECT_EQ(row("startRecording")->objectName(), "startRecording-0");
    // Rows stand in their group's box in order.
    for (const auto group : KeyBindsScreenModel::groups())
        for (const auto& b : binds(group))
            EXPECT_TRUE(screen->groupBox(group)->isAncestorOf(row(b.id())));
    shot(screen.get(), "global");
}

TEST_F(KeyBindsScreenTest, ChoosingAGroupMovesTheCrumbAndScrolls)
{
    show();
    // The shorter window makes the content taller than the view, so the scroll bar has a range to
    // test.
    showAt(screen.get(), {1000, 360});
    QScrollBar* bar = screen->pane()->scrollArea()->verticalScrollBar();
    EXPECT_EQ(bar->value(), 0) << "no scroll at first";
    ASSERT_GT(bar->maximum(), 0);
    const auto choose = [&](int index) {
        click(screen->groupRows(), screen->groupRows()->rowRect(index).center());
        settle();
    };
    // A box near the end cannot reach the top of the view, so the expected value is capped at the
    // bar's maximum.
    const auto top = [&](KeyBindGroup group) {
        const int y = screen->groupBox(group)->mapTo(screen->pane()->scrollArea()->widget(), QPoint(0, 0)).y();
        return std::min(y, bar->maximum());
    };
    choose(1);
    EXPECT_EQ(crumb(), "ONLY WHILE A TAKE IS RUNNING");
    EXPECT_EQ(bar->value(), top(KeyBindGroup::whileRecording));
    // Choosing a group only scrolls; no box is hidden.
    EXPECT_TRUE(screen->groupBox(KeyBindGroup::global)->isVisible()) << "all groups stay shown";
    shot(screen.get(), "while-recording");
    choose(2);
    EXPECT_EQ(crumb(), "WORK ANYWHERE IN THE SYSTEM");
    EXPECT_TRUE(screen->groupRows()->source()->row(2).isSelected);
    EXPECT_EQ(bar->value(), top(KeyBindGroup::anywhere));
    shot(screen.get(), "anywhere");
    choose(0);
    EXPECT_EQ(bar->value(), top(KeyBindGroup::global)) << "the group's box at the top";
}

TEST_F(KeyBindsScreenTest, RecordingARefusedChord)
{
    show();
    BindRow* pause = row("pauseRecording");
    // A click starts the capture: the cap shows the prompt and the tooltip and accessible text
    // tell how to cancel.
    click(pause->button());
    EXPECT_EQ(pause->cap()->text(), u("Press keys…"));
    EXPECT_EQ(tooltipOf(pause->button()), "Press the keys you want, or Esc to cancel");
    EXPECT_EQ(accessibleOf(pause->button()).name, u("Pause, Press keys…"));
    EXPECT_EQ(accessibleOf(pause->button()).description,
              "Keep the take, stop listening. Press the keys you want, or Esc to cancel.");
    hover(row("cancelRecording")->button());
    // The pixel near the corner keeps the recording surface color while another row is hovered.
    EXPECT_EQ(pixelAt(pause->button(), {3, 3}), StudioPalette::surface7.on(pause->button()))
        << "the recording look stays with the pointer elsewhere";
    unhover(row("cancelRecording")->button());
    EXPECT_EQ(screen->model().capturingID(), "pauseRecording");
    shot(screen.get(), "row-recording");

    // A modifier pressed alone is not a chord, so capture goes on.
    key(Qt::Key_Alt); // a bare modifier keeps recording
    EXPECT_TRUE(screen->model().capture().isCapturing());
    // Ctrl+Alt+Space is held by startRecording, so the chord is refused and the rows are rebuilt
    // with the refusal under this one.
    key(Qt::Key_Space, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_NE(row("pauseRecording"), pause) << "the rows are made anew";
    pause = row("pauseRecording");
    ASSERT_TRUE(pause->content().refusal);
    EXPECT_EQ(*pause->content().refusal, u("Ctrl+Alt+Space already belongs to Start dictation."));
    EXPECT_TRUE(pause->refusalLine()->isVisible());
    for (const auto& b : KeyBind::all())
        if (b.id() != "pauseRecording") {
            EXPECT_FALSE(row(b.id())->content().refusal) << b.id();
        }
    // A refusal stores nothing: both binds keep their default chords, and the cap still shows the
    // old one.
    EXPECT_EQ(chordOf("pauseRecording"), KeyBind::withID("pauseRecording").name.defaultChord);
    EXPECT_EQ(chordOf("startRecording"), KeyBind::withID("startRecording").name.defaultChord);
    EXPECT_EQ(pause->cap()->text(), u("Ctrl+Alt+P"));
    EXPECT_EQ(accessibleOf(pause->button()).name, "Pause, Ctrl+Alt+P");
    EXPECT_EQ(accessibleOf(pause->button()).description,
              "Keep the take, stop listening. Ctrl+Alt+Space already belongs to Start dictation. Click to rebind.");
    // No change was posted, because nothing was stored.
    EXPECT_EQ(changes, 0);
    shot(screen.get(), "refusal");

    // Clicking a different row drops the refusal and moves the capture there. A second click moves
    // it again, away from cycleStyle.
    click(row("cycleStyle")->button());
    EXPECT_FALSE(row("pauseRecording")->content().refusal) << "a click on any row clears the refusal";
    EXPECT_EQ(screen->model().capturingID(), "cycleStyle");
    click(row("openHistory")->button());
    EXPECT_FALSE(row("cycleStyle")->content().isCapturing) << "the recording moved";
    EXPECT_TRUE(row("openHistory")->content().isCapturing);
}

// A keyboard user records a taken chord on a row at the foot of the view: the rows are made anew with the sentence
// under the row, which comes into view with it, so that the old chord shows with the reason it stayed.
TEST_F(KeyBindsScreenTest, TheRefusalUnderAFocusedRowAtTheViewsFootComesIntoView)
{
    screen = std::make_unique<KeyBindsScreen>(kit, coordinator);
    // The 420-high window leaves the last row near the foot of the view, and the window is made
    // active so keyboard focus works.
    showAt(screen.get(), {1000, 420});
    settle();
    screen->activateWindow();
    ASSERT_TRUE(parlane::testing::waitForActive(screen.get()));
    QScrollArea* area = screen->pane()->scrollArea();
    QWidget* view = area->viewport();
    // The last bind in KeyBind::all() gives the last row, the one lowest in the pane.
    const std::string id = KeyBind::all().back().id();
    const QString kept = row(id)->cap()->text();
    // The row's foot at the view's foot, the focus on it as the keys put it there.
    row(id)->button()->setFocus(Qt::TabFocusReason);
    FocusRing::setKeyboardMarks(row(id)->button(), true);
    settle();
    // Scrolls so the row's bottom sits 3 pixels above the view's bottom. For example, a row at 900
    // with height 40 in a 300-high view gives 943 minus 300, which is 643. The view then shows 643
    // to 943, so the refusal line added under the row starts below it.
    area->verticalScrollBar()->setValue(row(id)->mapTo(area->widget(), QPoint()).y() + row(id)->height() + 3 -
                                        view->height());
    settle();
    // Space on the focused row button starts the capture, as a keyboard user would.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    settle();
    ASSERT_EQ(screen->model().capturingID(), id);
    key(Qt::Key_Space, Qt::ControlModifier | Qt::AltModifier);
    BindRow* refused = row(id);
    ASSERT_TRUE(refused->content().refusal);
    EXPECT_EQ(*refused->content().refusal, u("Ctrl+Alt+Space already belongs to Start dictation."));
    // The rebuilt row's button takes the focus, so the screen scrolls it and its refusal into
    // view.
    ASSERT_EQ(QApplication::focusWidget(), refused->button());
    // The viewport's rectangle in screen coordinates; a widget counts as seen only if it fits
    // inside it whole.
    const QRect seen(view->mapTo(screen.get(), QPoint()), view->size());
    const auto inView = [&](QWidget* w) { return seen.contains(QRect(w->mapTo(screen.get(), QPoint()), w->size())); };
    EXPECT_TRUE(inView(refused->refusalLine())) << "the sentence under the row";
    EXPECT_TRUE(inView(refused->cap())) << "the chord it kept";
    EXPECT_EQ(refused->cap()->text(), kept);
    shot(screen.get(), "refusal-at-the-foot");
}

TEST_F(KeyBindsScreenTest, AKeyboardUserRecordsAChordAndStaysOnTheRow)
{
    show();
    screen->activateWindow();
    ASSERT_TRUE(parlane::testing::waitForActive(screen.get()));
    row("pauseRecording")->button()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    settle();
    EXPECT_EQ(screen->model().capturingID(), "pauseRecording");
    key(Qt::Key_K, Qt::ControlModifier | Qt::AltModifier);
    // The new chord is stored with the controlKey and optionKey modifier bits for Ctrl and Alt.
    EXPECT_EQ(chordOf("pauseRecording"), (KeyChord{40, carbon::controlKey | carbon::optionKey}));
    EXPECT_EQ(QApplication::focusWidget(), row("pauseRecording")->button()) << "the new row has the focus";
}

// A clear by the keys, or a new chord, makes the row anew: the focus goes from the old row straight to the new one,
// held by nothing else on the way (a screen reader says each place the focus goes: the rail's tab, in the window), and
// the new row is named by its new chord.
TEST_F(KeyBindsScreenTest, TheFocusGoesStraightToTheRowMadeAnew)
{
    show();
    screen->activateWindow();
    ASSERT_TRUE(parlane::testing::waitForActive(screen.get()));
    QStringList holders;
    // Records each widget that takes the focus, by accessible name and class, to count the moves.
    const QMetaObject::Connection watch =
        QObject::connect(qApp, &QApplication::focusChanged, screen.get(), [&](QWidget*, QWidget* now) {
            holders << (now ? now->accessibleName() + u' ' + now->metaObject()->className() : QStringLiteral("none"));
        });
    row("startRecording")->clearButton()->setFocus(Qt::TabFocusReason);
    settle();
    // Emptied after the focus settles on the clear mark, so only the moves caused by the clear are
    // counted.
    holders.clear();
    // Space presses the clear mark, which clears startRecording and rebuilds the rows.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    settle();
    // Exactly one focus change: straight from the old row to the rebuilt row's button.
    EXPECT_EQ(holders.size(), 1) << holders.join(" | ").toStdString();
    EXPECT_EQ(QApplication::focusWidget(), row("startRecording")->button());
    EXPECT_EQ(accessibleOf(QApplication::focusWidget()).name, "Start dictation, no shortcut");

    // Return on the focused row button starts capture, so the next chord goes to startRecording.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    settle();
    holders.clear();
    key(Qt::Key_D, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(holders.size(), 1) << holders.join(" | ").toStdString();
    EXPECT_EQ(QApplication::focusWidget(), row("startRecording")->button());
    EXPECT_EQ(accessibleOf(QApplication::focusWidget()).name, "Start dictation, Ctrl+Alt+D");
    // The connection's context is screen, which outlives this body, so it is cut before holders
    // goes out of scope.
    QObject::disconnect(watch);
}

// A screen reader hears a recording start and end as it happens: the prompt, then the row's name as the row
// shows it now (with the reason a chord was refused), in order, whether the row stays or is made anew.
TEST_F(KeyBindsScreenTest, ARecordingSaysItsPromptAndThenWhatTheRowIsNamed)
{
    show();
    // Collects what the screen announces to assistive tools; it is emptied before each step.
    AccessibleEventLog log;
    const QString prompt = BindRow::kRecordingTip;
    struct Step {
        const char* what;
        std::function<void()> act;
        QStringList announced;
    };
    // The steps run in order and each starts from the state the last one left. After the new
    // chord, Pause holds Ctrl+Alt+K, so the refused step announces K together with the refusal
    // sentence.
    const std::vector<Step> steps = {
        {"a click", [&] { click(row("pauseRecording")->button()); }, {prompt}},
        {"Escape", [&] { key(Qt::Key_Escape); }, {"Pause, Ctrl+Alt+P"}},
        {"a new chord",
         [&] {
             click(row("pauseRecording")->button());
             key(Qt::Key_K, Qt::ControlModifier | Qt::AltModifier);
         },
         {prompt, "Pause, Ctrl+Alt+K"}},
        {"a refused chord",
         [&] {
             click(row("pauseRecording")->button());
             key(Qt::Key_Space, Qt::ControlModifier | Qt::AltModifier);
         },
         {prompt, "Pause, Ctrl+Alt+K\nCtrl+Alt+Space already belongs to Start dictation."}},
        {"another row clicked while recording",
         [&] {
             click(row("cycleStyle")->button());
             click(row("openHistory")->button());
         },
         {prompt, "Cycle style, Ctrl+Alt+Super+Y\n" + prompt}},
        {"the screen left", [&] { screen->hide(); }, {}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        log.clear();
        step.act();
        EXPECT_EQ(log.announced(), step.announced) << log.announced().join(" | ").toStdString();
    }
}

TEST_F(KeyBindsScreenTest, EscapeOwnChordAndKeysWhileRecording)
{
    show();
    // A separate line edit shows whether a key can reach another widget while the capture runs.
    QLineEdit elsewhere;
    elsewhere.show();
    // Plain Escape and Ctrl+Escape both cancel: the row is not rebuilt, nothing is stored and
    // revision stays at zero.
    for (const auto modifiers : {Qt::KeyboardModifiers{}, Qt::KeyboardModifiers{Qt::ControlModifier}}) {
        const BindRow* before = row("cycleStyle");
        click(row("cycleStyle")->button());
        key(Qt::Key_Escape, modifiers);
        EXPECT_EQ(screen->model().capturingID(), std::nullopt);
        EXPECT_EQ(row("cycleStyle"), before) << "no rebuild";
        EXPECT_FALSE(row("cycleStyle")->content().refusal);
        EXPECT_EQ(chordOf("cycleStyle"), KeyBind::withID("cycleStyle").name.defaultChord);
        EXPECT_EQ(screen->model().revision(), 0);
    }

    click(row("cycleStyle")->button());
    // The key is sent to the line edit, yet the capture takes it and stores it for cycleStyle.
    QTest::keyClick(&elsewhere, Qt::Key_Q, Qt::ControlModifier | Qt::AltModifier);
    settle();
    EXPECT_EQ(elsewhere.text(), "") << "while recording no other widget gets a key";
    EXPECT_EQ(chordOf("cycleStyle"), (KeyChord{12, carbon::controlKey | carbon::optionKey}));
    EXPECT_EQ(row("cycleStyle")->cap()->text(), u("Ctrl+Alt+Q"));
    EXPECT_EQ(changes, 1);

    // A refusal, then the bind's own chord: accepted, nothing posted, the refusal gone.
    click(row("cycleStyle")->button());
    // Ctrl+Alt+Space is refused, which raises revision to 2.
    key(Qt::Key_Space, Qt::ControlModifier | Qt::AltModifier);
    ASSERT_TRUE(row("cycleStyle")->content().refusal);
    click(row("cycleStyle")->button());
    // Ctrl+Alt+Q is cycleStyle's own chord: accepted, the refusal gone, no post since nothing
    // changed, and revision 3.
    key(Qt::Key_Q, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_FALSE(row("cycleStyle")->content().refusal);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(screen->model().revision(), 3);
}

TEST_F(KeyBindsScreenTest, ClearIsStoredAndResetBringsTheDefaultsBack)
{
    show();
    // The cap's place before the clear, to check that clearing does not move its right edge.
    const QRect capBefore = row("startTranscriptOnly")->cap()->geometry();
    click(row("cycleStyle")->button());
    // Clearing one row while cycleStyle records stops that recording and posts one change.
    click(row("startTranscriptOnly")->clearButton());
    EXPECT_FALSE(screen->model().capture().isCapturing()) << "a clear stops the recording";
    EXPECT_EQ(changes, 1);
    BindRow* cleared = row("startTranscriptOnly");
    EXPECT_EQ(cleared->cap()->text(), "");
    EXPECT_EQ(cleared->cap()->width(), BindCap::kMinimumWidth);
    EXPECT_EQ(cleared->cap()->geometry().right(), capBefore.right()) << "the cap stays where it was";
    // A row with no chord has nothing to clear, so its mark is disabled, for screen readers too.
    EXPECT_FALSE(cleared->clearButton()->isEnabled());
    EXPECT_EQ(accessibleOf(cleared->button()).name, "Transcript only, no shortcut");
    EXPECT_TRUE(accessibleOf(cleared->clearButton()).iface->state().disabled);
    EXPECT_EQ(chordOf("startTranscriptOnly"), std::nullopt);
    {
        // A second kit on rereads of the same file stands for a restart. The cleared chord stays
        // cleared, and retireCollidingDefaults does not bring it back.
        platform::UserDefaults reread{"test.keybinds.screen", dir / "keybinds.plist"};
        platform::HotKeyKit restarted(reread, platform::HotKeyKit::Server::none);
        EXPECT_EQ(restarted.chord(KeyBind::withID("startTranscriptOnly").name), std::nullopt)
            << "a restart keeps no chord";
        retireCollidingDefaults(restarted, reread);
        EXPECT_EQ(restarted.chord(KeyBind::withID("startTranscriptOnly").name), std::nullopt);
    }
    shot(screen.get(), "cleared");

    click(row("pauseRecording")->button());
    // The reset button opens a confirmation alert while pauseRecording is still recording.
    click(screen->resetButton());
    EXPECT_EQ(messageBoxText(),
              u("Reset key binds to defaults?\nAll nine shortcuts go back to the keys they shipped "
                "with. Nothing else changes — your styles, models, dictionary and recordings are "
                "untouched."));
    shot(screen->resetAlert(), "reset-alert");
    // Cancel drops the question, keeps the capture and keeps the clear.
    ASSERT_TRUE(answerMessageBox("Cancel"));
    EXPECT_FALSE(screen->model().isConfirmingReset());
    EXPECT_TRUE(screen->model().capture().isCapturing()) << "Cancel keeps the recording";
    EXPECT_EQ(chordOf("startTranscriptOnly"), std::nullopt);

    click(screen->resetButton());
    // Reset ends the capture and brings every default back, including the cleared one.
    ASSERT_TRUE(answerMessageBox("Reset"));
    EXPECT_FALSE(screen->model().capture().isCapturing());
    EXPECT_EQ(screen->model().capturingID(), std::nullopt);
    EXPECT_EQ(caps(),
              (QStringList{"Ctrl+Alt+Space", "Ctrl+Alt+Shift+Space", "Ctrl+Alt+Super+Y", "Enter", "Esc", "Ctrl+Alt+P",
                           "Ctrl+Alt+Super+V", "Ctrl+Alt+Super+H", "Ctrl+Alt+Super+R"}));
}

TEST_F(KeyBindsScreenTest, LeavingStopsTheRecordingAndStoresNothing)
{
    show();
    click(row("startRecording")->button());
    // While startRecording records, its hotkey is turned off in the kit, so pressing it records a
    // chord instead of starting dictation.
    EXPECT_FALSE(kit.isEnabled(KeyBind::withID("startRecording").name));
    // Destroying the screen ends the capture and turns hotkeys back on, but only the binds with
    // always scope, since nothing is recording.
    screen.reset();
    for (const auto& b : KeyBind::all())
        EXPECT_EQ(kit.isEnabled(b.name), b.scope == KeyBindScope::always) << b.id();
    // Nothing was written to the defaults for the bind that was recording.
    EXPECT_FALSE(defaults.object(platform::HotKeyKit::defaultsKey("startRecording")).has_value());

    // A chord changed elsewhere shows after the screen's next own change.
    show();
    // A chord set straight on the kit does not rebuild the rows. Escape does not rebuild them
    // either, but the clear on cycleStyle does, and then the new chord shows.
    kit.setChord(KeyBind::withID("openHistory").name, KeyChord{4, carbon::controlKey});
    settle();
    EXPECT_EQ(row("openHistory")->cap()->text(), "Ctrl+Alt+Super+H");
    click(row("cycleStyle")->button());
    key(Qt::Key_Escape);
    EXPECT_EQ(row("openHistory")->cap()->text(), "Ctrl+Alt+Super+H") << "Escape changes nothing";
    click(row("cycleStyle")->clearButton());
    EXPECT_EQ(row("openHistory")->cap()->text(), "Ctrl+H");

    click(row("pauseRecording")->button());
    // Hiding the screen ends a running capture, as destroying it does.
    screen->hide();
    EXPECT_FALSE(screen->model().capture().isCapturing()) << "the window closing stops it too";
}

} // namespace
} // namespace parlane
