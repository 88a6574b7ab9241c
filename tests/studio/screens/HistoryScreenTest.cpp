/*
 * Drives the History screen through its widgets over the fixture's store context, reaching its
 * HistoryScreenModel through screen->model(). It covers what the empty screen invites, given key
 * binds and speech engines, as well as row titles, meta and accessible names. It also covers
 * search typed key by key, keyboard choice, paging and scrolling, delete questions and their
 * announcements, screen-reader table queries and their cost, JSON export of polished takes, and
 * the save panel. Each test shares the fixture's store, hot-key kit, system engines and save-panel
 * answer (chosenFile, with the panels asked for logged in requests). settle() lets queued store
 * changes and searches reach the screen before the next check.
 */
#include "catalog/ManifestFixture.h"
#include "catalog/ModelRegistry.h"
#include "dictation/AudioRecorder.h"
#include "dictation/KeyBind.h"
#include "dictation/KeyBinds.h"
#include "platform/async/NotificationCenter.h"
#include "platform/coreml/CoreMLRuntime.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/hotkeys/HotKeyKit.h"
#include "platform/store/StoreError.h"
#include "platform/accessibility_bus/ToolkitAccessibility.h"
#include "kit/FocusRing.h"
#include "kit/ListColumn.h"
#include "kit/ListRows.h"
#include "kit/ListSearchField.h"
#include "kit/MetaText.h"
#include "kit/PaneHost.h"
#include "model/UserPreferences.h"
#include "studio/screens/HistoryScreenFixture.h"
#include "studio/screens/SaveFilePanel.h"
#include "studio/screens/SessionPane.h"
#include "kit/StudioButton.h"
#include "widgets/AccessibleTree.h"
#include "widgets/ReaderWalk.h"
#include "widgets/Widgets.h"
#include "support/FileFixture.h"
#include "support/kit/RowTitles.h"
#include "support/FixedDates.h"
#include "support/ScopedIcuLocale.h"
#include "support/WaitUntil.h"
#include "support/WindowWaits.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QLabel>
#include <QFileDialog>
#include <QTimer>
#include <QLineEdit>
#include <QMenu>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <fstream>

namespace parlane {
namespace {

using namespace parlane::testing;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

TEST_F(HistoryScreenTest, EmptyStoreShowsTheChordHintAndFollowsTheBinds)
{
    // One model in the manifest, and a runtime that runs it: the empty screen invites a take with
    // the default chord.
    writeManifest(resources(), {parakeetManifestModel()});
    systemEngines.coreML = platform::CoreMLRuntime(true); // a speech engine runs here
    show();
    EXPECT_EQ(count(), "0 ITEMS");
    EXPECT_TRUE(visibleTexts(screen.get()).contains("Nothing recorded yet"));
    EXPECT_TRUE(visibleTexts(screen.get())
                    .contains("Press Ctrl+Alt+Space, talk, and press it again. What you say lands here — polished, "
                              "with the original kept beside it."));
    shot(screen.get(), "empty-store");

    // Unbinding alone changes nothing until kKeyBindsDidChange is posted; the screen rereads the
    // binds on it and falls back to the mic.
    kit.setChord(startRecordingBindName(), std::nullopt);
    platform::NotificationCenter::defaultCenter().post(kKeyBindsDidChange);
    settle();
    EXPECT_TRUE(visibleTexts(screen.get())
                    .contains("Press the mic and talk. What you say lands here — polished, with the original kept "
                              "beside it."));
    EXPECT_EQ(startDictationShortcutLabel(kit), "");

    // With takes listed the notice is no longer followed.
    add("one take", "");
    settle();
    EXPECT_EQ(count(), "1 ITEM");
    kit.setChord(startRecordingBindName(), startRecordingBindName().defaultChord);
    platform::NotificationCenter::defaultCenter().post(kKeyBindsDidChange);
    // Checked straight after the post, with no settle: dictationCap stays empty now that the list
    // holds a take.
    EXPECT_EQ(screen->model().dictationCap(), "");
}

TEST_F(HistoryScreenTest, WhereNoSpeechEngineRunsTheEmptyHistorySaysSoInsteadOfInvitingATake)
{
    const QString noEngine = "No speech engine runs on this computer, so dictation can't start; polishing, Styles, "
                             "the dictionary and history still work.";
    // Unlike the test above, systemEngines.coreML is not set here, so no engine runs and the empty
    // state invites nothing.
    writeManifest(resources(), {parakeetManifestModel()});
    auto prefs = std::make_shared<UserPreferences>();
    context().insert(prefs);
    context().save();
    show();
    QStringList texts = visibleTexts(screen.get());
    EXPECT_TRUE(texts.contains("Nothing recorded yet"));
    EXPECT_TRUE(texts.contains(noEngine)) << texts.join(" | ").toStdString();
    EXPECT_FALSE(texts.join(" ").contains("Press")) << "no chord and no mic to press";
    shot(screen.get(), "empty-store-no-engine");

    // Chosen, the model still cannot run here.
    prefs->setSelectedSTTModelID("parakeet-tdt-0.6b-v3");
    context().save();
    settle();
    EXPECT_TRUE(visibleTexts(screen.get()).contains(noEngine));

    // Where it runs, the invitation is back.
    systemEngines.coreML = platform::CoreMLRuntime(true);
    // With the engine running, clearing the choice brings back the chord invitation.
    prefs->setSelectedSTTModelID("");
    context().save();
    settle();
    EXPECT_TRUE(visibleTexts(screen.get())
                    .contains("Press Ctrl+Alt+Space, talk, and press it again. What you say lands here — polished, "
                              "with the original kept beside it."));
}

TEST_F(HistoryScreenTest, RowsNewestFirstWithTitlesAndMeta)
{
    add("older raw", "", kMarch5 - 1h);
    add("raw", "a\n\nb\r\nc", kMarch5);
    // Empty raw and empty polished text give the fallback title.
    add("", "", kMarch5 - 2h);
    show();
    EXPECT_EQ(count(), "3 ITEMS");
    EXPECT_EQ(titles(), (QStringList{"a b c", "older raw", "Untitled recording"}));
    EXPECT_EQ(screen->rows()->source()->row(0).meta, "5 Mar 2025 · 14:07 · 1:15 · Magic");
    // The first name is the list's own; each row's name joins its title and meta parts with commas
    // instead of " · ".
    EXPECT_EQ(accessibleNames(*screen->rows()),
              (QStringList{"History", "a b c, 5 Mar 2025, 14:07, 1:15, Magic",
                           "older raw, 5 Mar 2025, 13:07, 1:15, Magic",
                           "Untitled recording, 5 Mar 2025, 12:07, 1:15, Magic"}));
    EXPECT_FALSE(screen->rows()->source()->row(0).showsDot);
    EXPECT_EQ(selectedTitle(), "a b c") << "with nothing chosen the newest take is shown";
    EXPECT_TRUE(screen->rows()->hasFocus());
    shot(screen.get(), "filled");
}

TEST_F(HistoryScreenTest, SearchFollowsEachKeystrokeAndKeepsTheChoice)
{
    add("the cat sat", "", kMarch5 - 2h);
    add("nothing", "A Catalogue", kMarch5 - 1h);
    add("dog", "dog", kMarch5);
    show();
    // Choose the oldest; a search that hides it falls back, and it comes back with the search.
    click(screen->rows(), screen->rows()->rowRect(2).center());
    EXPECT_EQ(selectedTitle(), "the cat sat");

    QLineEdit* field = screen->searchField()->field();
    click(field);
    QStringList counts;
    // Typed a piece at a time. "  " alone is whitespace and keeps all three. From "  C" on, only
    // the two takes containing "c" match, and the field keeps the focus after each piece.
    for (const char* letter : {"  ", "C", "A", "T", " "}) {
        type(field, letter);
        settle();
        EXPECT_TRUE(field->hasFocus());
        counts << count();
    }
    EXPECT_EQ(counts, (QStringList{"3 ITEMS", "2 ITEMS", "2 ITEMS", "2 ITEMS", "2 ITEMS"}));
    EXPECT_EQ(titles(), (QStringList{"A Catalogue", "the cat sat"}));
    // The field keeps the query exactly as typed; only the match trims it.
    EXPECT_EQ(field->text(), "  CAT ");
    EXPECT_EQ(selectedTitle(), "the cat sat");

    field->selectAll();
    type(field, "  xyz ");
    settle();
    EXPECT_TRUE(field->hasFocus());
    EXPECT_EQ(count(), "0 ITEMS");
    EXPECT_TRUE(visibleTexts(screen.get()).contains("Nothing matches"));
    // The empty-state message quotes the query with its spaces.
    EXPECT_TRUE(visibleTexts(screen.get()).contains("No transcript contains “  xyz ”."));
    shot(screen.get(), "no-match");

    field->selectAll();
    type(field, "dog");
    settle();
    EXPECT_EQ(selectedTitle(), "dog") << "the chosen take is filtered out: the first match shows";
    field->selectAll();
    // Backspace over the selected text clears the search.
    QTest::keyClick(field, Qt::Key_Backspace);
    settle();
    EXPECT_EQ(selectedTitle(), "the cat sat") << "and it is chosen again once it matches";
}

TEST_F(HistoryScreenTest, KeysMoveTheChoiceAndAskBeforeDeleting)
{
    add("first", "", kMarch5 - 2h);
    add("second", "", kMarch5 - 1h);
    add("third", "", kMarch5);
    show();
    ASSERT_TRUE(screen->rows()->hasFocus());
    AccessibleEventLog bus;
    // Up on the top row keeps it.
    key(Qt::Key_Up);
    EXPECT_EQ(selectedTitle(), "third");
    key(Qt::Key_Down);
    // Left and Right do not move the choice.
    key(Qt::Key_Left);
    key(Qt::Key_Right);
    EXPECT_EQ(selectedTitle(), "second");
    const auto focused = bus.of(QAccessible::Focus, screen->rows());
    ASSERT_EQ(focused.size(), 1u) << "a screen reader hears the row the keys chose, once";
    // Child index 1 is the second row.
    EXPECT_EQ(focused[0].child, 1);
    EXPECT_TRUE(focused[0].name.startsWith("second, 5 Mar 2025"));
    key(Qt::Key_Down);
    // The second Down stops at the last row.
    key(Qt::Key_Down);
    EXPECT_EQ(selectedTitle(), "first");
    key(Qt::Key_Up);
    // Three Ups from the last row stop at the top.
    key(Qt::Key_Up);
    key(Qt::Key_Up);
    EXPECT_EQ(selectedTitle(), "third");

    // Both keys ask. Cancel leaves the list as it was and clears the pending deletion.
    for (int k : {Qt::Key_Delete, Qt::Key_Backspace}) {
        key(k);
        EXPECT_EQ(messageBoxText(),
                  "Delete this recording?\nThe transcript and its polish go with it. This can't be undone.");
        if (k == Qt::Key_Backspace)
            shot(screen->deleteAlert(), "delete-alert");
        EXPECT_TRUE(answerMessageBox("Cancel"));
        EXPECT_EQ(titles(), (QStringList{"third", "second", "first"}));
        EXPECT_EQ(screen->model().pendingDeletion(), nullptr);
    }

    // The newest goes, said: the second is chosen.
    key(Qt::Key_Delete);
    // Cleared after the question opens, so only the deletion's announcement is logged.
    bus.clear();
    EXPECT_TRUE(answerMessageBox("Delete"));
    // Said once the window is active again, as the question leaves it.
    activate(screen.get());
    EXPECT_EQ(bus.announced(), QStringList{"Deleted third"});
    EXPECT_EQ(titles(), (QStringList{"second", "first"}));
    EXPECT_EQ(selectedTitle(), "second");
    // fetch reads the store, so the deletion was saved and not only hidden.
    EXPECT_EQ(context().fetch<DictationSession>().size(), 2u) << "deleted and saved";
    // The oldest goes: the one above it is chosen.
    key(Qt::Key_Down);
    key(Qt::Key_Delete);
    EXPECT_TRUE(answerMessageBox("Delete"));
    EXPECT_EQ(selectedTitle(), "second");
    // The only one goes: the empty state.
    key(Qt::Key_Delete);
    EXPECT_TRUE(answerMessageBox("Delete"));
    EXPECT_EQ(count(), "0 ITEMS");
    EXPECT_TRUE(visibleTexts(screen.get()).contains("Nothing recorded yet"));
    EXPECT_FALSE(screen->model().selectedID());
}

// A screen reader asks History's table which row is selected, and whether a row or its cell is, through the relay in
// front of the bus, which reads the table on the main thread: every answer names the chosen take's row, none the row
// beside it.
TEST_F(HistoryScreenTest, TheTablesSelectionAnswersNameTheChosenRow)
{
    for (int i = 0; i < 12; ++i)
        add("take " + std::to_string(i), "", kMarch5 + std::chrono::minutes(i));
    show();
    // Seven Downs from row 0 reach row 7. With twelve takes newest first, row 7 holds take 11 − 7
    // = take 4.
    for (int down = 0; down < 7; ++down)
        key(Qt::Key_Down);
    ASSERT_EQ(screen->rows()->selectedRow(), 7);
    ASSERT_EQ(selectedTitle(), "take 4") << "newest first";

    QAccessibleInterface* table = QAccessible::queryAccessibleInterface(screen->rows());
    // The table's object path as the bus names it: a fixed prefix, then Qt's unique id for the
    // interface.
    const std::string path = "/org/a11y/atspi/accessible/" + std::to_string(QAccessible::uniqueId(table));
    using Asked = platform::TableQuestion::Asked;
    // `index` is the child or selection index, and `row` is the cell's row, used by cell
    // questions.
    const auto ask = [&](Asked asked, int index, int row = 0) {
        return platform::readTable({path, asked, index, row, 0});
    };
    ASSERT_TRUE(ask(Asked::count, 0));
    EXPECT_EQ(ask(Asked::count, 0)->count, 1);
    const auto selected = ask(Asked::selectedChild, 0);
    ASSERT_TRUE(selected);
    // The answer names the child by path; its last segment is the QAccessible id, parsed back to
    // reach the interface.
    const QAccessibleInterface* child = QAccessible::accessibleInterface(
        QAccessible::Id(std::stoul(selected->child.substr(selected->child.rfind('/') + 1))));
    ASSERT_TRUE(child);
    EXPECT_EQ(table->indexOfChild(child), 7);
    EXPECT_TRUE(child->text(QAccessible::Name).startsWith("take 4, ")) << child->text(QAccessible::Name).toStdString();
    EXPECT_FALSE(ask(Asked::selectedChild, 1)) << "one row selected";
    // Rows at both ends and on each side of the chosen row, so an answer that is off by one row
    // shows.
    for (int row : {0, 6, 7, 8, 11}) {
        SCOPED_TRACE("row " + std::to_string(row));
        const auto childSelected = ask(Asked::childSelected, row);
        const auto cellSelected = ask(Asked::cellSelected, 0, row);
        const auto extents = ask(Asked::childExtents, row);
        ASSERT_TRUE(childSelected && cellSelected && extents);
        EXPECT_EQ(childSelected->selected, row == 7);
        EXPECT_EQ(cellSelected->selected, row == 7);
        EXPECT_EQ(extents->selected, row == 7);
        EXPECT_EQ(extents->row, row);
        EXPECT_EQ(extents->column, 0);
        EXPECT_EQ(extents->rowExtent, 1);
        EXPECT_EQ(extents->columnExtent, 1);
    }
}

// A screen reader coming into History walks the panel for its labels and counts the list's items, one question each
// over the bus: a long-time user's 100,000 takes must cost it what ten cost, the count still said.
TEST_F(HistoryScreenTest, AReaderComingIntoHistoryAsksNoMoreOfAHundredThousandTakesThanOfTen)
{
    AccessibleEventLog reader; // accessibility on, as with a screen reader listening
    // Each range is saved once, after all its takes are added.
    const auto takes = [this](int from, int to) {
        for (int i = from; i < to; ++i)
            add("take " + std::to_string(i), "Take " + std::to_string(i) + ".", kMarch5 + std::chrono::seconds(i),
                false);
        context().save();
    };
    const auto comeIn = [this] {
        show();
        QAccessibleInterface* list = QAccessible::queryAccessibleInterface(screen->rows());
        // The walk starts from the screen and the chosen row, as a reader entering the screen
        // would.
        return readAsOrca(QAccessible::queryAccessibleInterface(screen.get()), list->child(screen->rows()->selectedRow()));
    };
    takes(0, 10);
    const ReaderWalk ten = comeIn();
    // The same store grows to 100,000 takes before the second visit.
    takes(10, 100'000);
    const ReaderWalk many = comeIn();
    EXPECT_EQ(ten.count.toStdString(), "10 rows 1 columns");
    EXPECT_EQ(many.count.toStdString(), "100000 rows 1 columns");
    EXPECT_EQ(many.labels.size(), ten.labels.size()) << "the same labels read";
    // The second walk may ask no more than the first: the cost must not grow with the list.
    EXPECT_LE(many.calls, ten.calls) << "with ten takes: " << ten.calls;
    std::printf("reader calls: %ld with ten takes, %ld with 100,000\n", ten.calls, many.calls);
}

TEST_F(HistoryScreenTest, TheListScrollsToTheChosenRowButNotWhenFirstShown)
{
    // Take i is i minutes older than the last, so it sits at row i.
    for (int i = 0; i < 40; ++i)
        add("take " + std::to_string(i), "", kMarch5 - std::chrono::minutes(i));
    show();
    QScrollBar* bar = screen->listColumn()->scrollArea()->verticalScrollBar();
    // Nothing scrolls when the screen first shows, though a row is chosen.
    EXPECT_EQ(bar->value(), 0);
    for (int i = 0; i < 30; ++i)
        key(Qt::Key_Down);
    EXPECT_EQ(selectedTitle(), "take 30");
    const QRect row = screen->rows()->rowRect(30);
    // The row's top in the scroll area's content coordinates, comparable with the scroll bar's
    // value.
    const QPoint top = screen->rows()->mapTo(screen->listColumn()->scrollArea()->widget(), row.topLeft());
    EXPECT_GT(bar->value(), 0);
    // Both edges lie in the viewport: top ≥ value, and bottom ≤ value + viewport height.
    EXPECT_GE(top.y(), bar->value());
    EXPECT_LE(top.y() + row.height(), bar->value() + screen->listColumn()->scrollArea()->viewport()->height());
}

// Page Up and Down move the choice a page, Home and End to the ends of the list, and the list shows the choice.
TEST_F(HistoryScreenTest, PagingKeysMoveTheChoiceAPageOrToAnEndAndTheListFollows)
{
    for (int i = 0; i < 60; ++i)
        add("take " + std::to_string(i), "", kMarch5 - std::chrono::minutes(i));
    show();
    QScrollArea* area = screen->listColumn()->scrollArea();
    const auto chosen = [&] {
        for (int i = 0; i < screen->rows()->rowCount(); ++i)
            if (screen->rows()->source()->row(i).isSelected)
                return i;
        return -1;
    };
    const auto inView = [&] {
        const QRect row = screen->rows()->rowRect(chosen());
        const QPoint top = screen->rows()->mapTo(area->widget(), row.topLeft());
        const int value = area->verticalScrollBar()->value();
        return top.y() >= value && top.y() + row.height() <= value + area->viewport()->height();
    };
    // Rows one viewport holds. The page-down check allows one row either way, for a row partly
    // shown.
    const int page = area->viewport()->height() / screen->rows()->rowRect(0).height();
    ASSERT_GT(page, 2);
    // Up at the top chooses row 0, so the moves start from a known row.
    key(Qt::Key_Up);
    ASSERT_EQ(chosen(), 0);

    key(Qt::Key_PageDown);
    EXPECT_GE(chosen(), page - 1) << "a page down";
    EXPECT_LE(chosen(), page + 1);
    EXPECT_TRUE(inView());
    const int afterOnePage = chosen();
    key(Qt::Key_PageDown);
    EXPECT_GT(chosen(), afterOnePage);
    EXPECT_TRUE(inView());
    key(Qt::Key_End);
    EXPECT_EQ(selectedTitle(), "take 59");
    EXPECT_TRUE(inView());
    key(Qt::Key_PageDown);
    EXPECT_EQ(selectedTitle(), "take 59") << "the end keeps the choice";
    key(Qt::Key_PageUp);
    // From row 59, a page up lands at least page − 1 rows above it.
    EXPECT_LE(chosen(), 59 - page + 1);
    EXPECT_TRUE(inView());
    key(Qt::Key_Home);
    EXPECT_EQ(selectedTitle(), "take 0");
    EXPECT_TRUE(inView());
}

// Return presses the focused Export, which turns into the greyed "Exporting…": the focus stays in the pane, off
// Delete, where a second key would ask to delete the take.
TEST_F(HistoryScreenTest, ReturnExportsAndTheFocusStaysInThePaneOffDelete)
{
    add("raw one", "First polish", kMarch5 - 1h);
    add("raw two", "Second polish", kMarch5);
    show();
    // The file the save panel answers with; when it is unset, the panel cancels, as the export
    // test shows.
    chosenFile = dir / "history.json";
    auto* pane = qobject_cast<SessionPane*>(screen->paneHost()->content());
    ASSERT_NE(pane, nullptr);
    StudioButton* exportButton = pane->parts().exportButton;
    // As Tab reaches it.
    exportButton->setFocus(Qt::TabFocusReason);
    // Marks the focus as keyboard-driven, as Tab would, so the ring shows.
    FocusRing::setKeyboardMarks(exportButton, true);
    for (const auto key : {Qt::Key_Return, Qt::Key_Enter}) {
        SCOPED_TRACE(key == Qt::Key_Return ? "Return" : "keypad Enter");
        // Keypad Enter carries the keypad modifier, as the hardware key sends it.
        QTest::keyClick(exportButton, key, key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
        ASSERT_TRUE(screen->model().exporting());
        EXPECT_EQ(exportButton->text(), "Exporting…");
        // Lets the export's state change move the focus before it is checked.
        parlane::testing::settle();
        QWidget* focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr);
        EXPECT_NE(focus, pane->parts().deleteButton);
        EXPECT_TRUE(screen->paneHost() == focus || screen->paneHost()->isAncestorOf(focus))
            << "the focus on " << focus->metaObject()->className();
        // Wherever the focus went inside the pane, it shows the ring, unless it is the pane host
        // itself.
        EXPECT_TRUE(focus == screen->paneHost() || FocusRing::shown(focus));
        if (key == Qt::Key_Return)
            shot(screen.get(), "focus-while-exporting");
        // Space on the new focus must not reach Delete.
        QTest::keyClick(focus, Qt::Key_Space);
        EXPECT_EQ(screen->deleteAlert(), nullptr) << "no question to delete the take";
        finishExport();
        // Focus back on Export for the keypad Enter round.
        exportButton->setFocus(Qt::TabFocusReason);
    }
    // One save panel asked for per key.
    EXPECT_EQ(requests.size(), 2u);
}

// The only take a search found goes, deleted from its pane or from the list: the focus goes to the search field
// that holds the query, ringed, where the next letters refine the search, never nowhere.
TEST_F(HistoryScreenTest, DeletingTheOnlyTakeASearchFoundLeavesTheFocusInTheSearchField)
{
    add("the cat sat", "", kMarch5 - 2h);
    add("dog one", "", kMarch5 - 1h);
    add("dog two", "", kMarch5);
    show();
    screen->activateWindow();
    ASSERT_TRUE(waitForActive(screen.get()));
    QLineEdit* field = screen->searchField()->field();
    // Once from the pane's Delete button and once from the list's Delete key. Searching "two",
    // then "one", leaves a single match each round.
    for (const bool fromPane : {true, false}) {
        SCOPED_TRACE(fromPane ? "Delete in the pane" : "Delete on the list");
        // Back in the field, with its text selected, so typing replaces the last round's query.
        field->setFocus(Qt::OtherFocusReason);
        field->selectAll();
        type(field, fromPane ? "two" : "one");
        settle();
        ASSERT_EQ(titles().size(), 1);
        auto* pane = qobject_cast<SessionPane*>(screen->paneHost()->content());
        ASSERT_NE(pane, nullptr);
        QWidget* from = fromPane ? static_cast<QWidget*>(pane->parts().deleteButton) : screen->rows();
        // As the keys reach it.
        from->setFocus(Qt::TabFocusReason);
        FocusRing::setKeyboardMarks(from, true);
        QTest::keyClick(from, fromPane ? Qt::Key_Return : Qt::Key_Delete);
        settle();
        // Logged from here, so only the deletion's announcement is caught.
        AccessibleEventLog bus;
        ASSERT_TRUE(answerMessageBox("Delete"));
        settle();
        ASSERT_EQ(count(), "0 ITEMS");
        // The window active again, as the question leaves it.
        activate(screen.get());
        // The search field the focus lands in holds the query: what went, and that nothing is left, are said, as one
        // message: a reader reads the one notification when it gets to it, the last message told.
        const QString query = fromPane ? "two" : "one";
        EXPECT_EQ(bus.announced(),
                  QStringList{"Deleted dog " + query + "\nNothing matches\nNo transcript contains “" + query + "”."});
        QWidget* focus = QApplication::focusWidget();
        EXPECT_EQ(focus, field) << "the focus on " << (focus ? focus->metaObject()->className() : "nothing");
        EXPECT_TRUE(FocusRing::shown(field));
        if (fromPane)
            shot(screen.get(), "focus-after-the-only-match-went");
        // The next key goes to the field and extends the query.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_S);
        EXPECT_EQ(field->text(), fromPane ? "twos" : "ones");
    }
}

TEST_F(HistoryScreenTest, ContextMenuDeleteOfAnotherRowMovesToItsNeighbour)
{
    add("first", "", kMarch5 - 2h);
    add("second", "", kMarch5 - 1h);
    const auto third = add("third", "", kMarch5);
    show();
    EXPECT_EQ(selectedTitle(), "third");
    // Row 1 is "second", not the chosen "third".
    openRowMenu(1);
    chooseMenuItem("Delete");
    EXPECT_TRUE(answerMessageBox("Delete"));
    EXPECT_EQ(titles(), (QStringList{"third", "first"}));
    // The choice moves to the deleted row's neighbour, "first", not back to "third".
    EXPECT_EQ(selectedTitle(), "first");

    // A take deleted elsewhere while its question is up is not deleted again, and nothing fails.
    openRowMenu(0);
    chooseMenuItem("Delete");
    // Removed and saved while the question is still up.
    context().remove(third);
    context().save();
    settle();
    EXPECT_TRUE(answerMessageBox("Delete"));
    EXPECT_EQ(titles(), QStringList{"first"});
}

TEST_F(HistoryScreenTest, LiveChangesFromTheTakeRoad)
{
    show();
    // Added after show with nothing chosen: the new take becomes the choice, and the pane shows
    // its id.
    const auto take = add("raw words", "Fresh take");
    settle();
    EXPECT_EQ(titles(), QStringList{"Fresh take"});
    EXPECT_EQ(selectedTitle(), "Fresh take");
    EXPECT_EQ(screen->paneHost()->identity(), QString::fromStdString(take->id().toString()));

    const auto newer = add("raw", "Newer take", kMarch5 + 1h);
    settle();
    EXPECT_EQ(titles(), (QStringList{"Newer take", "Fresh take"}));
    EXPECT_EQ(selectedTitle(), "Newer take") << "nothing chosen: the newest is shown";

    // An edit saved elsewhere: the title updates, and its line break becomes a space.
    take->setPolishedText("Edited\nelsewhere");
    context().save();
    settle();
    EXPECT_EQ(titles(), (QStringList{"Newer take", "Edited elsewhere"}));

    context().remove(newer);
    context().save();
    settle();
    EXPECT_EQ(titles(), QStringList{"Edited elsewhere"});

    // A save that fails after a deletion: no message, and the take stays out of the list.
    context().injectFailure(platform::StoreOperation::save);
    key(Qt::Key_Delete);
    EXPECT_TRUE(answerMessageBox("Delete"));
    // No alert follows the failed save.
    EXPECT_EQ(messageBoxText(), "");
    EXPECT_TRUE(titles().isEmpty());
    context().clearInjectedFailures();
}

TEST_F(HistoryScreenTest, DeletionRemovesOnlyRecordingsInsideTheRecordingsFolder)
{
    // The folder that deletion may remove files from; each path below tries one way out of it.
    const fs::path recordings = AudioRecorder::recordingsFolderURL(platform::Library{library()});
    const fs::path inside = recordings / "inside.wav";
    const fs::path outside = dir / "outside.wav";
    const fs::path link = recordings / "link.wav";
    std::ofstream(inside) << "x";
    std::ofstream(outside) << "y";
    // A link inside the folder that points at a file outside it.
    fs::create_symlink(outside, link);
    // Inside by its text, but ".." leads out of the folder.
    const fs::path escape = recordings / ".." / "escape.wav";
    std::ofstream(escape) << "z";

    struct Case {
        fs::path file;
        bool removed;
    };
    const Case cases[] = {
        {inside, true}, {outside, false}, {link, false}, {escape, false}, {recordings / "gone.wav", false}};
    for (const Case& c : cases) {
        auto take = add("raw", "p");
        take->setAudioFileURL(c.file);
        context().save();
        // A fresh model each case, so each deletion sees only that case's take.
        HistoryScreenModel model(context(), kit, registry);
        model.deleteSession(take, model.filteredSessions());
        // symlink_status checks the link itself rather than its target. Only the file truly inside
        // is removed, and gone.wav exists in neither case.
        EXPECT_EQ(fs::exists(fs::symlink_status(c.file)), !c.removed && c.file.filename() != "gone.wav") << c.file;
        EXPECT_TRUE(context().fetch<DictationSession>().empty()) << "the record goes all the same: " << c.file;
    }
    // The link's target survives.
    EXPECT_TRUE(fs::exists(outside));
}

TEST_F(HistoryScreenTest, ExportWritesThePolishedTakesNewestFirst)
{
    const auto a = add("raw one", "First polish", kMarch5 - 2h);
    a->setPolishModelID(std::string("qwen3-1.7b"));
    add("unpolished", "", kMarch5 - 90min);
    add("raw \"two\"", "é \"quoted\" back\\slash\nline a/b", kMarch5 - 1h);
    const auto c = add("hidden by search", "Third", kMarch5);
    // A model id with a slash, so its escaping shows in the JSON.
    c->setPolishModelID(std::string("m/2"));
    context().save();
    show();
    // The search hides every take but the unpolished one; the export ignores the search.
    type(screen->searchField()->field(), "unpolished");
    settle();

    chosenFile = dir / "history.json";
    screen->model().exportPolishHistory();
    // The panel came first; the takes are read and written off the main thread, and the button says so meanwhile
    // (checked before the loop turns again, which may end the export).
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_TRUE(screen->model().exporting());
    // No file yet: the write has not run.
    EXPECT_FALSE(fs::exists(*chosenFile));
    auto* pane = qobject_cast<SessionPane*>(screen->paneHost()->content());
    ASSERT_NE(pane, nullptr);
    EXPECT_EQ(pane->parts().exportButton->text(), "Exporting…");
    EXPECT_FALSE(pane->parts().exportButton->isEnabled());
    // A second request while exporting opens no second panel.
    screen->model().exportPolishHistory();
    EXPECT_EQ(requests.size(), 1u) << "one export at a time";
    finishExport();
    EXPECT_EQ(pane->parts().exportButton->text(), "Export");
    EXPECT_TRUE(pane->parts().exportButton->isEnabled());
    EXPECT_EQ(requests[0].title, "Export Polish History");
    EXPECT_EQ(requests[0].proposedName, "parlane-polish-history.json");
    EXPECT_EQ(requests[0].allowedSuffix, "json");
    EXPECT_TRUE(requests[0].canCreateFolders);
    // Newest first, with the unpolished take left out and keys in alphabetical order.
    // polishModelID is absent where none was set, and quotes, backslashes, newlines and "/" are
    // escaped.
    EXPECT_EQ(readFile(*chosenFile),
              "[\n"
              "  {\n"
              "    \"createdAt\" : \"2025-03-05T14:07:31Z\",\n"
              "    \"polishedText\" : \"Third\",\n"
              "    \"polishModelID\" : \"m\\/2\",\n"
              "    \"rawTranscript\" : \"hidden by search\"\n"
              "  },\n"
              "  {\n"
              "    \"createdAt\" : \"2025-03-05T13:07:31Z\",\n"
              "    \"polishedText\" : \"é \\\"quoted\\\" back\\\\slash\\nline a\\/b\",\n"
              "    \"rawTranscript\" : \"raw \\\"two\\\"\"\n"
              "  },\n"
              "  {\n"
              "    \"createdAt\" : \"2025-03-05T12:07:31Z\",\n"
              "    \"polishedText\" : \"First polish\",\n"
              "    \"polishModelID\" : \"qwen3-1.7b\",\n"
              "    \"rawTranscript\" : \"raw one\"\n"
              "  }\n"
              "]");
    EXPECT_EQ(messageBoxText(), "");

    // Cancel writes nothing and says nothing.
    fs::remove(*chosenFile);
    // Unset, the panel answers as if cancelled, and no export starts.
    chosenFile.reset();
    screen->model().exportPolishHistory();
    EXPECT_FALSE(screen->model().exporting());
    EXPECT_EQ(requests.size(), 2u);
    EXPECT_FALSE(fs::exists(dir / "history.json"));
    EXPECT_EQ(messageBoxText(), "");

    // A folder that cannot be written (a plain file stands where the folder should be): the alert with the
    // reason, no file left. The name's markup shows as characters.
    std::ofstream(dir / "<b>blocked") << "not a folder";
    // The parent is a plain file, so the write fails with the system's reason.
    chosenFile = dir / "<b>blocked" / "history.json";
    screen->model().exportPolishHistory();
    finishExport();
    const QString text = messageBoxText();
    EXPECT_TRUE(text.startsWith("Export Failed\n")) << text.toStdString();
    EXPECT_TRUE(text.contains("Not a directory")) << text.toStdString();
    ASSERT_TRUE(screen->exportAlert());
    EXPECT_TRUE(screen->exportAlert()->informativeText().contains("<b>blocked"));
    // Each label in the alert shows plain text, so the tag in the name is not rendered.
    for (QLabel* label : screen->exportAlert()->findChildren<QLabel*>())
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
    // No file with "history" in its name, finished or partial, is left anywhere under dir.
    for (const auto& entry : fs::recursive_directory_iterator(dir.path()))
        EXPECT_EQ(entry.path().filename().string().find("history"), std::string::npos) << entry.path();
    shot(screen->exportAlert(), "export-failed");
    EXPECT_TRUE(answerMessageBox("OK"));
    // OK clears the error, and no alert remains.
    EXPECT_FALSE(screen->model().exportError());
    EXPECT_EQ(messageBoxText(), "");
}

TEST_F(HistoryScreenTest, TheSavePanelProposesTheJsonFileInTheHomeFolderThenTheLastOneWithoutBlocking)
{
    TempDir home;
    // The home folder handed down, whatever the process's environment says.
    TempDir elsewhere;
    // HOME points elsewhere, so the folder checked below can only come from the argument.
    const ScopedEnv homeVariable{"HOME", elsewhere.path().c_str()};
    fs::create_directories(dir / "exports");
    QWidget parent;
    parent.show();
    // Title, proposed name, allowed suffix, and whether folders may be created.
    const SaveFileRequest request{"Export Polish History", "parlane-polish-history.json", "json", true};
    std::vector<std::optional<fs::path>> answers;
    const auto open = [&] {
        const std::size_t before = answers.size();
        QFileDialog* panel = openSaveFilePanel(&parent, request, home.path(),
                                               [&](std::optional<fs::path> file) { answers.push_back(file); });
        // It returns at once, the panel up and unanswered: no loop of its own runs under the window.
        EXPECT_EQ(answers.size(), before);
        EXPECT_TRUE(panel->isVisible());
        EXPECT_EQ(panel->windowModality(), Qt::WindowModal);
        // It deletes itself on close, so the QPointer below turns null once the close is
        // processed.
        EXPECT_TRUE(panel->testAttribute(Qt::WA_DeleteOnClose));
        return QPointer<QFileDialog>(panel);
    };

    QPointer<QFileDialog> panel = open();
    EXPECT_EQ(panel->windowTitle(), "Export Polish History");
    EXPECT_EQ(panel->findChild<QLineEdit*>("fileNameEdit")->text(), "parlane-polish-history.json");
    EXPECT_EQ(panel->nameFilters().join(";"), "JSON (*.json)");
    EXPECT_FALSE(panel->testOption(QFileDialog::ReadOnly));
    EXPECT_EQ(fs::path(panel->directory().absolutePath().toStdString()), home.path()) << "not the working folder";
    // Rejecting answers with no file.
    panel->reject();
    settle();
    EXPECT_TRUE(panel.isNull());
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_FALSE(answers[0]);

    panel = open();
    panel->setDirectory(QString::fromStdString((dir / "exports").string()));
    panel->selectFile("parlane-polish-history.json");
    // Accepted as the button would do it, through the meta-object.
    QMetaObject::invokeMethod(panel, "accept");
    settle();
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[1], dir / "exports" / "parlane-polish-history.json");

    // The next one opens where the last file went.
    panel = open();
    EXPECT_EQ(fs::path(panel->directory().absolutePath().toStdString()), dir / "exports");
    panel->reject();
    settle();
    EXPECT_EQ(answers.size(), 3u);
}

} // namespace
} // namespace parlane
