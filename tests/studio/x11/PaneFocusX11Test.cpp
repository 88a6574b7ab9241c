// Where the keyboard's focus goes when a screen's pane changes under it, in the studio under a real window manager
// (openbox): a greyed Run preview, an Export greyed while the save panel is in front, a Delete confirmed in a
// question.
#include "PaneFocusX11.h"
#include "kit/FocusRing.h"
#include "kit/ListRows.h"
#include "kit/ListSearchField.h"
#include "kit/PaneHost.h"
#include "kit/PlainTextArea.h"
#include "kit/StudioButton.h"
#include "studio/screens/DictionaryScreen.h"
#include "studio/screens/HistoryScreen.h"
#include "studio/screens/SessionPane.h"
#include "studio/screens/StyleEditorPane.h"
#include "studio/screens/StylePreviewPane.h"
#include "studio/screens/StylesScreen.h"
#include "support/polish/ScriptedLocalPolish.h"

#include <QAbstractButton>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <vector>

namespace parlane {
namespace {

using namespace parlane::testing;

// Styles ▸ Email ▸ Tab to "Run preview" ▸ Return: while the preview runs the focus stays in sight on the greyed
// button, which presses nothing, and a key typed meanwhile edits no field (neither the sample nor the Description).
TEST_F(PaneFocusX11, WhileThePreviewRunsTheFocusStaysInSightOnItsGreyedButton)
{
    ScriptedLocalPolish local;
    rehearsal = {local.service.get(), nullptr};
    start([](UserPreferences& row) {
        row.setOnboardingCompleted(true);
        row.setSelectedPolishModelID("m.gguf");
    });
    trayHost = true;
    QMainWindow* window = openActive();
    auto* styles = showScreen<StylesScreen>(StudioScreen::styles);
    ASSERT_NE(styles, nullptr);
    clickRow(styles->listColumn(), styles->rows(), "Email");
    ASSERT_EQ(styles->model().selectedStyle()->displayName, "Email");
    const std::string description = styles->model().draft().summary;
    const auto& preview = styles->editor()->parts().preview->parts();
    StudioButton* run = preview.run;
    ASSERT_TRUE(tabTo(run)) << "Tab reaches Run preview";

    for (const bool typeWhileRunning : {true, false}) {
        SCOPED_TRACE(typeWhileRunning ? "keys typed while it runs" : "nothing typed");
        auto gate = std::make_shared<ScriptGate>();
        local.loader.book().add(stallingScript("Thanks for the note,", gate, " talk soon.<|im_end|>"));
        QTest::keyClick(run, Qt::Key_Return);
        ASSERT_TRUE(waitFor([&] { return gate->isWaiting(); }, "the preview under way"));
        settle();
        ASSERT_FALSE(run->pressable());
        QWidget* focus = QApplication::focusWidget();
        EXPECT_EQ(focus, run) << "the focus on " << (focus ? focus->metaObject()->className() : "nothing");
        EXPECT_TRUE(focus && inSight(focus)) << "the view shows where the focus is";
        EXPECT_TRUE(focus && FocusRing::shown(focus));
        if (typeWhileRunning) {
            shot(window, "x11-focus-while-preview-runs");
            const QString sample = preview.sample->toPlainText();
            QTest::keyClicks(QApplication::focusWidget(), "Q");
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
            settle();
            EXPECT_EQ(preview.sample->toPlainText(), sample) << "no key edits a field the person did not go to";
            EXPECT_EQ(styles->model().draft().summary, description) << "the Description is left alone";
            EXPECT_EQ(QApplication::focusWidget(), run);
        }
        gate->open();
        ASSERT_TRUE(waitFor([&] { return !styles->model().preview().state().asRunning(); }, "the preview's end"));
        settle();
        ASSERT_TRUE(run->pressable());
        EXPECT_EQ(QApplication::focusWidget(), run);
        EXPECT_TRUE(FocusRing::shown(QApplication::focusWidget()));
    }
}

// History ▸ Export ▸ Return in the save panel: the Export greys while the panel is still in front, and the focus
// stays in the pane off Delete, so the next Return asks nothing about deleting.
TEST_F(PaneFocusX11, ReturnInTheSavePanelLeavesTheFocusInThePaneOffDelete)
{
    startCompleted();
    addTakes(2);
    QMainWindow* window = openActive();
    auto* history = window->findChild<HistoryScreen*>();
    ASSERT_NE(history, nullptr);
    auto* pane = qobject_cast<SessionPane*>(history->paneHost()->content());
    ASSERT_NE(pane, nullptr);
    StudioButton* exportButton = pane->parts().exportButton;
    ASSERT_TRUE(tabTo(exportButton));
    QTest::keyClick(exportButton, Qt::Key_Return);
    QFileDialog* panel = nullptr;
    ASSERT_TRUE(waitFor([&] { return (panel = visible<QFileDialog>()) && QApplication::activeWindow() == panel; },
                        "the save panel in front"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return !history->model().exporting(); }, "the export's end"));
    ASSERT_TRUE(backAt(window));
    settle();
    bool exported = false;
    for (const auto& entry : std::filesystem::directory_iterator(own.userFolders.home))
        exported = exported || entry.path().extension() == ".json";
    EXPECT_TRUE(exported);

    QWidget* focus = QApplication::focusWidget();
    EXPECT_NE(focus, pane->parts().deleteButton) << "the ring on Delete";
    EXPECT_TRUE(pane->isAncestorOf(focus)) << "the focus on " << focus->metaObject()->className();
    EXPECT_EQ(focus, exportButton) << "back on Export once it can take it, not on " << shownText(focus).toStdString();
    EXPECT_TRUE(FocusRing::shown(focus));
    shot(window, "x11-focus-after-export");
    QTest::keyClick(focus, Qt::Key_Return);
    settle();
    EXPECT_EQ(history->deleteAlert(), nullptr) << "Return asks to delete the take";
    if (auto* again = visible<QFileDialog>())
        again->reject();
}

// A Delete confirmed by keyboard: the pane goes with its record, and the focus lands on the list's newly
// selected row, ringed and in view; the Dictionary, which asks nothing and selects nothing, keeps it in its pane.
TEST_F(PaneFocusX11, AfterAConfirmedDeleteTheFocusLandsOnTheListsNewSelection)
{
    startCompleted();
    addTakes(3);
    addReplacements();
    QMainWindow* window = openActive();
    struct Road {
        const char* name;
        // Shows the screen with a record selected; answers its list, the pane's host and the Delete button.
        std::function<std::tuple<ListRows*, PaneHost*, QWidget*>()> open;
        // The question it asks (none when empty).
        std::function<QMessageBox*()> question;
    };
    StylesScreen* styles = nullptr;
    HistoryScreen* history = nullptr;
    DictionaryScreen* dictionary = nullptr;
    const Road roads[] = {
        {"Styles",
         [&] {
             styles = showScreen<StylesScreen>(StudioScreen::styles);
             clickRow(styles->listColumn(), styles->rows(), "Email");
             return std::tuple<ListRows*, PaneHost*, QWidget*>(styles->rows(), styles->paneHost(),
                                                               styles->toolbar().remove);
         },
         [&] { return styles->deleteAlert(); }},
        {"History",
         [&] {
             history = showScreen<HistoryScreen>(StudioScreen::history);
             auto* pane = qobject_cast<SessionPane*>(history->paneHost()->content());
             return std::tuple<ListRows*, PaneHost*, QWidget*>(history->rows(), history->paneHost(),
                                                               pane ? pane->parts().deleteButton : nullptr);
         },
         [&] { return history->deleteAlert(); }},
        {"Dictionary",
         [&] {
             dictionary = showScreen<DictionaryScreen>(StudioScreen::dictionary);
             clickRow(dictionary->listColumn(), dictionary->rows(), "cue");
             return std::tuple<ListRows*, PaneHost*, QWidget*>(dictionary->rows(), dictionary->paneHost(),
                                                               dictionary->editor().remove);
         },
         {}},
    };
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        const auto [rows, host, remove] = road.open();
        ASSERT_NE(remove, nullptr);
        ASSERT_TRUE(tabTo(remove));
        QTest::keyClick(remove, Qt::Key_Return);
        if (road.question) {
            ASSERT_TRUE(answerByKeys(road.question, "Delete"));
        }
        ASSERT_TRUE(backAt(window));
        settle();
        QWidget* focus = QApplication::focusWidget();
        if (!road.question) {
            EXPECT_TRUE(host->isAncestorOf(focus)) << "the focus on " << focus->metaObject()->className();
            EXPECT_EQ(shownText(focus), "Add replacement");
            EXPECT_TRUE(FocusRing::shown(focus));
        } else {
            EXPECT_EQ(focus, rows) << "the focus on " << focus->metaObject()->className() << " "
                                   << shownText(focus).toStdString();
            ASSERT_GE(rows->selectedRow(), 0);
            EXPECT_TRUE(FocusRing::shown(rows));
            QScrollArea* area = nullptr;
            for (QWidget* p = rows->parentWidget(); p && !area; p = p->parentWidget())
                area = qobject_cast<QScrollArea*>(p);
            ASSERT_NE(area, nullptr);
            const QRect row = rows->rowRect(rows->selectedRow());
            EXPECT_TRUE(area->viewport()->rect().contains(
                QRect(rows->mapTo(area->viewport(), row.topLeft()), row.size())))
                << "the selected row in view";
        }
        shot(window, QString("x11-focus-after-delete-") + road.name);
    }
}

// History: the only take a search found is deleted from its pane, the question answered by keys. The pane is left
// empty and the list selects nothing: the focus lands on the search field that holds the query, ringed, where the
// next letters refine the search.
TEST_F(PaneFocusX11, DeletingTheOnlyTakeASearchFoundLeavesTheFocusInTheSearchField)
{
    startCompleted();
    addTakes(3);
    QMainWindow* window = openActive();
    auto* history = showScreen<HistoryScreen>(StudioScreen::history);
    ASSERT_NE(history, nullptr);
    QLineEdit* field = history->searchField()->field();
    click(field);
    QTest::keyClicks(field, "take 1");
    ASSERT_TRUE(waitFor([&] { return !history->model().searching() && history->rows()->rowCount() == 1; },
                        "the one take found"));
    settle();
    auto* pane = qobject_cast<SessionPane*>(history->paneHost()->content());
    ASSERT_NE(pane, nullptr);
    ASSERT_TRUE(tabTo(pane->parts().deleteButton));
    QTest::keyClick(pane->parts().deleteButton, Qt::Key_Return);
    ASSERT_TRUE(answerByKeys([&] { return history->deleteAlert(); }, "Delete"));
    ASSERT_TRUE(backAt(window));
    ASSERT_TRUE(waitFor([&] { return history->rows()->rowCount() == 0; }, "the take gone"));
    settle();
    QWidget* focus = QApplication::focusWidget();
    EXPECT_EQ(focus, field) << "the focus on " << (focus ? focus->metaObject()->className() : "nothing");
    EXPECT_TRUE(FocusRing::shown(field));
    EXPECT_TRUE(ringDrawn(window, ringBand(window, field->parentWidget())));
    shot(window, "x11-focus-after-the-only-match-went");
    QTest::keyClicks(QApplication::focusWidget(), "2");
    EXPECT_EQ(field->text(), "take 12");
}

// Dictionary at the window's minimum size: the only record a search found is deleted from its pane by keys. The
// focus lands on the search field, ringed, not on the empty pane's "Add replacement", and the pane says that nothing
// matches; the next letters refine the search.
TEST_F(PaneFocusX11, DeletingTheOnlyRecordASearchFoundLeavesTheFocusInTheSearchField)
{
    startCompleted();
    addReplacements();
    QMainWindow* window = openActive();
    shot(window, "x11-dictionary-default-size");
    const QSize smallest = window->minimumSizeHint().expandedTo(window->minimumSize());
    window->resize(smallest);
    ASSERT_TRUE(waitFor([&] { return window->size() == smallest; }, "the window at its minimum size"));
    auto* dictionary = showScreen<DictionaryScreen>(StudioScreen::dictionary);
    ASSERT_NE(dictionary, nullptr);
    QLineEdit* search = dictionary->searchField()->field();
    click(search);
    QTest::keyClicks(search, "cue");
    settle();
    ASSERT_EQ(dictionary->rows()->rowCount(), 1);
    clickRow(dictionary->listColumn(), dictionary->rows(), "cue");
    settle();
    StudioButton* remove = dictionary->editor().remove;
    ASSERT_NE(remove, nullptr);
    ASSERT_TRUE(tabTo(remove));
    QTest::keyClick(remove, Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return dictionary->rows()->rowCount() == 0; }, "the record gone"));
    settle();
    EXPECT_TRUE(waitFor([&] { return QApplication::focusWidget() == search; }, "the focus on the search field"))
        << "the focus on " << shownText(window->focusWidget()).toStdString();
    EXPECT_TRUE(ringDrawn(window, ringBand(window, search->parentWidget())));
    EXPECT_TRUE(visibleTexts(dictionary).contains("Nothing matches"));
    shot(window, "x11-dictionary-focus-after-the-only-match-went");
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    QTest::keyClicks(QApplication::focusWidget(), "s");
    EXPECT_EQ(search->text(), "cues");
}

} // namespace
} // namespace parlane
