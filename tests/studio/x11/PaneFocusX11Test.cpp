// Where the keyboard's focus goes when a screen's pane changes under it, in the studio under a real window manager
// (openbox): a greyed Run preview, an Export greyed while the save panel is in front, a Delete confirmed in a
// question; the place of each screen's toolbar in the Tab order; and the focus in sight wherever Tab and Shift+Tab
// bring it, on every screen at the window's minimum size.
#include "StudioSceneX11.h"

#include "catalog/ManifestFixture.h"
#include "kit/DetailPane.h"
#include "kit/FocusRing.h"
#include "kit/ListColumn.h"
#include "kit/ListRows.h"
#include "kit/ListSearchField.h"
#include "kit/PaneHost.h"
#include "kit/PaneStats.h"
#include "kit/PlainTextArea.h"
#include "kit/StudioButton.h"
#include "kit/StudioPalette.h"
#include "kit/StudioGroup.h"
#include "kit/StudioSwitch.h"
#include "kit/TabOrder.h"
#include "kit/BindRow.h"
#include "dictation/KeyBind.h"
#include "model/DictationSession.h"
#include "model/WordReplacement.h"
#include "studio/screens/BehaviorsScreen.h"
#include "studio/screens/PermissionBanner.h"
#include "studio/screens/DictionaryScreen.h"
#include "studio/screens/DiskFooter.h"
#include "studio/screens/HistoryScreen.h"
#include "studio/screens/KeyBindsScreen.h"
#include "studio/screens/ModelsScreen.h"
#include "studio/screens/SessionPane.h"
#include "studio/screens/StyleEditorPane.h"
#include "studio/screens/StylePreviewPane.h"
#include "studio/screens/StylesScreen.h"
#include "studio/screens/CreditsFixture.h"
#include "support/FileFixture.h"
#include "support/TempDir.h"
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

class PaneFocusX11 : public StudioSceneX11 {
protected:
    QMainWindow* openActive()
    {
        QMainWindow* window = openManaged();
        EXPECT_TRUE(waitFor([&] { return wm->activeWindow() == window->winId() && window->isActiveWindow(); },
                            "the window active"));
        return window;
    }

    // Waits until no question or panel is up and the window manager has the window active again, as a user finds
    // it. Qt's xcb at times takes a closed question's late FocusOut for the last word and leaves no window of its
    // own active while the window manager has ours active (a click mends it for a user); the test tells Qt what the
    // window manager says.
    ::testing::AssertionResult backAt(QWidget* window)
    {
        auto back = waitFor(
            [&] {
                return visible<QMessageBox>() == nullptr && visible<QFileDialog>() == nullptr &&
                    wm->activeWindow() == window->winId();
            },
            "the window active again");
        if (!back)
            return back;
        settle();
        if (QApplication::activeWindow() != window)
            QApplication::setActiveWindow(window);
        return waitFor([&] { return QApplication::activeWindow() == window && QApplication::focusWidget(); },
                       "Qt's focus back in the window");
    }

    // Waits for `question()` in front, then answers it as a keyboard user does: Tab to `answer`, Return.
    ::testing::AssertionResult answerByKeys(const std::function<QMessageBox*()>& question, const QString& answer)
    {
        QMessageBox* box = nullptr;
        auto up = waitFor([&] { return (box = question()) && QApplication::activeWindow() == box; },
                          "the question in front");
        if (!up)
            return up;
        QAbstractButton* button = nullptr;
        for (QAbstractButton* each : box->buttons())
            if (each->text() == answer)
                button = each;
        if (!button)
            return ::testing::AssertionFailure() << "no button " << answer.toStdString();
        for (int i = 0; i < 6 && QApplication::focusWidget() != button; ++i)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        if (QApplication::focusWidget() != button)
            return ::testing::AssertionFailure() << "Tab never reached " << answer.toStdString();
        QTest::keyClick(button, Qt::Key_Return);
        return ::testing::AssertionSuccess();
    }

    // Whether `control` lies inside the view of the pane's scroll area (or is no part of one).
    static bool inSight(QWidget* control)
    {
        for (QWidget* p = control->parentWidget(); p; p = p->parentWidget())
            if (auto* area = qobject_cast<QScrollArea*>(p);
                area && area->widget() && area->widget()->isAncestorOf(control))
                return area->viewport()->rect().contains(
                    QRect(control->mapTo(area->viewport(), QPoint(0, 0)), control->size()));
        return true;
    }

    // The scroll areas round `control`, the innermost first.
    static std::vector<QScrollArea*> areasRound(QWidget* control)
    {
        std::vector<QScrollArea*> areas;
        for (QWidget* p = control ? control->parentWidget() : nullptr; p; p = p->parentWidget())
            if (auto* area = qobject_cast<QScrollArea*>(p);
                area && area->widget() && area->widget()->isAncestorOf(control))
                areas.push_back(area);
        return areas;
    }

    // Where the focus of `control` shows, in `window`: the band of its ring, or a list's selected row.
    static QRect focusPlace(QWidget* window, QWidget* control)
    {
        if (auto* rows = qobject_cast<ListRows*>(control); rows && rows->selectedRow() >= 0) {
            const QRect row = rows->rowRect(rows->selectedRow());
            return {rows->mapTo(window, row.topLeft()), row.size()};
        }
        QWidget* outline = FocusRing::outline(control);
        return ringBand(window, outline ? outline : control);
    }

    // Whether the ring is drawn round `place` of `window`: a good part of a line of accent pixels along each side.
    static bool ringDrawn(QWidget* window, const QRect& place)
    {
        const QImage shown = window->grab(place).toImage();
        const QColor accent = StudioPalette::accent.on(window);
        int count = 0;
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x) {
                const QColor c = shown.pixelColor(x, y);
                count += std::abs(c.red() - accent.red()) <= 8 && std::abs(c.green() - accent.green()) <= 8 &&
                    std::abs(c.blue() - accent.blue()) <= 8;
            }
        const qreal ratio = shown.devicePixelRatio();
        return count >= (place.width() + place.height()) * ratio;
    }

    // Shows `which`, a record chosen where its list offers one (Styles' Email, the Dictionary's "cue", the first
    // polish model), and answers its detail pane; null when none shows.
    DetailPane* showWithPane(StudioScreen which)
    {
        scene->root()->setScreen(which);
        settle();
        if (auto* styles = scene->root()->findChild<StylesScreen*>(); styles && styles->isVisible())
            clickRow(styles->listColumn(), styles->rows(), "Email");
        if (auto* dictionary = scene->root()->findChild<DictionaryScreen*>(); dictionary && dictionary->isVisible())
            clickRow(dictionary->listColumn(), dictionary->rows(), "cue");
        if (auto* models = scene->root()->findChild<ModelsScreen*>(); models && models->isVisible()) {
            if (!waitFor([&] { return models->model().selectedID().has_value(); }, "the models read"))
                return nullptr;
            clickRow(models->listColumn(), models->rows(EngineRole::polish), "Model polish-a");
            if (!waitFor([&] { return !models->pane().buttons.empty(); }, "the engine's buttons"))
                return nullptr;
        }
        settle();
        for (DetailPane* each : scene->root()->screenView()->findChildren<DetailPane*>())
            if (each->isVisible())
                return each;
        return nullptr;
    }

    // Whether a control under `root` is a stop of the Tab chain now.
    static bool holdsTabStops(const QWidget* root)
    {
        const auto all = root->findChildren<QWidget*>();
        return std::any_of(all.begin(), all.end(), [](const QWidget* w) {
            return (w->focusPolicy() & Qt::TabFocus) && w->isVisible() && w->isEnabled() && !w->focusProxy();
        });
    }

    static constexpr StudioScreen kEveryScreen[] = {StudioScreen::history,         StudioScreen::styles,
                                                    StudioScreen::models,          StudioScreen::dictionary,
                                                    StudioScreen::behaviors,       StudioScreen::keyBinds,
                                                    StudioScreen::acknowledgements};

    void addTakes(int count)
    {
        auto& context = app->sharedModelContainer().mainContext();
        for (int i = 0; i < count; ++i) {
            const std::string polished = "Polished take " + std::to_string(i);
            context.insert(std::make_shared<DictationSession>(
                platform::Uuid::random(), platform::TimePoint{} + std::chrono::hours(24 * 400 + i), 12.0, std::nullopt,
                "raw take " + std::to_string(i), polished, polished, "stt", std::nullopt, "en-GB",
                std::vector<std::string>{}, false));
        }
        context.save();
    }

    void addReplacements()
    {
        auto& context = app->sharedModelContainer().mainContext();
        for (const auto& [hears, meant] : {std::pair{"parlay", "Parlane"}, std::pair{"cue", "queue"}})
            context.insert(std::make_shared<WordReplacement>(hears, meant, true, false, true));
        context.save();
    }
};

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

// Models at the window's minimum size, an installed model in use: Tab from the list reaches the pane's first safe
// control, never "Remove", which comes last. With the ring on "Show in Files", a notice shows
// above its footer and pushes the footer down: the ring stays in sight.
TEST_F(PaneFocusX11, ModelsTabReachesRemoveLastAndTheFocusStaysInSightUnderANotice)
{
    writeManifest(resources(), {manifestModel("polish-a"), manifestModel("polish-b")});
    std::ofstream(own.registry.modelsDirectory() / "polish-a") << "model";
    startCompleted();
    QMainWindow* window = openActive();
    auto* models = showScreen<ModelsScreen>(StudioScreen::models);
    ASSERT_NE(models, nullptr);
    ASSERT_NE(showWithPane(StudioScreen::models), nullptr);
    ASSERT_TRUE(waitFor([&] { return models->model().store().installedIDs().contains("polish-a"); }, "the model installed"));
    settle();
    StudioButton* use = nullptr;
    for (StudioButton* each : models->pane().buttons)
        if (each->text() == "Use for polishing")
            use = each;
    ASSERT_NE(use, nullptr);
    click(use);
    ASSERT_TRUE(waitFor([&] { return models->pane().buttons.size() == 2 && !models->pane().buttons.back()->isEnabled(); },
                        "the model in use"));
    shot(window, "x11-models-in-use-default-size");
    const QSize smallest = window->minimumSizeHint().expandedTo(window->minimumSize());
    window->resize(smallest);
    ASSERT_TRUE(waitFor([&] { return window->size() == smallest; }, "the window at its minimum size"));
    settle();

    ListRows* list = models->rows(EngineRole::polish);
    list->setFocus(Qt::TabFocusReason);
    settle();
    QWidget* first = tab();
    ASSERT_NE(first, nullptr);
    EXPECT_NE(first, models->pane().buttons.front()) << "Tab from the list lands on Remove";
    EXPECT_TRUE(models->paneHost()->isAncestorOf(first)) << shownText(first).toStdString();
    StudioButton* reveal = models->pane().footer->revealButton();
    ASSERT_TRUE(tabTo(reveal));
    settle();
    ASSERT_TRUE(inSight(reveal));
    models->model().store().setNotice("Model polish-b was handling polish, so Model polish-a has taken over.");
    settle();
    EXPECT_EQ(QApplication::focusWidget(), reveal);
    EXPECT_TRUE(inSight(reveal)) << "the notice pushed the footer out of sight";
    EXPECT_TRUE(ringDrawn(window, ringBand(window, reveal)));
    shot(window, "x11-models-focus-under-a-notice");
    EXPECT_EQ(tab(), models->pane().buttons.front()) << "Remove, the pane's last stop";
    EXPECT_TRUE(ringDrawn(window, ringBand(window, models->pane().buttons.front())));
    shot(window, "x11-models-remove-last");
}

// Every screen's Tab order goes from the list through the pane's toolbar to its content, Models too, whose toolbar
// buttons are made after its content; a toolbar button that destroys at once (the Dictionary's "Delete", the
// Models' "Remove") is the pane's last stop.
TEST_F(PaneFocusX11, EveryScreenPutsItsToolbarBeforeItsContentInTheTabOrder)
{
    writeManifest(resources(), {manifestModel("polish-a"), manifestModel("polish-b")});
    startCompleted();
    addTakes(1);
    addReplacements();
    openActive();
    for (const StudioScreen which : kEveryScreen) {
        SCOPED_TRACE(std::string(toRaw(which)));
        DetailPane* pane = showWithPane(which);
        ASSERT_NE(pane, nullptr);
        // The bar's buttons that destroy at once, asking nothing, come last of the pane instead.
        std::vector<const QWidget*> atOnce;
        if (auto* dictionary = scene->root()->findChild<DictionaryScreen*>();
            dictionary && dictionary->isVisible() && dictionary->editor().remove)
            atOnce.push_back(dictionary->editor().remove);
        if (auto* models = scene->root()->findChild<ModelsScreen*>(); models && models->isVisible())
            for (StudioButton* button : models->pane().buttons)
                if (button->destructive())
                    atOnce.push_back(button);
        const auto isAtOnce = [&](const QWidget* w) { return std::find(atOnce.begin(), atOnce.end(), w) != atOnce.end(); };
        // From outside the pane, on through it, until the focus leaves it.
        QStringList order;
        bool entered = false;
        for (int i = 0; i < 150; ++i) {
            QWidget* focus = tab();
            const bool inside = focus && pane->isAncestorOf(focus);
            if (entered && !inside)
                break;
            entered = entered || inside;
            if (inside)
                order << QString(isAtOnce(focus)                         ? "last "
                                     : pane->toolbar()->isAncestorOf(focus) ? "toolbar "
                                                                            : "content ") +
                        shownText(focus);
        }
        ASSERT_TRUE(entered) << "Tab never reached the pane";
        const auto all = pane->toolbar()->findChildren<QWidget*>();
        if (std::any_of(all.begin(), all.end(), [&](const QWidget* w) { return isTabStop(w) && !isAtOnce(w); })) {
            EXPECT_TRUE(order.front().startsWith("toolbar")) << order.join(" | ").toStdString();
        }
        const auto firstContent = std::find_if(order.begin(), order.end(),
                                               [](const QString& stop) { return stop.startsWith("content"); });
        EXPECT_TRUE(std::none_of(firstContent, order.end(), [](const QString& s) { return s.startsWith("toolbar"); }))
            << order.join(" | ").toStdString();
        const auto firstLast =
            std::find_if(order.begin(), order.end(), [](const QString& stop) { return stop.startsWith("last"); });
        EXPECT_EQ(order.end() - firstLast, static_cast<long>(atOnce.size())) << order.join(" | ").toStdString();
        EXPECT_TRUE(std::all_of(firstLast, order.end(), [](const QString& s) { return s.startsWith("last"); }))
            << order.join(" | ").toStdString();
    }
}

// At the window's minimum size, Tab and Shift+Tab go round every screen from the rail's stop, through the
// list, the pane's toolbar and its content. Each time the focus goes into a scroll area from outside it (from the
// rail, a toolbar, the list), the area stands scrolled the other way; wherever the focus lands in an area, the
// control lies in view with its ring drawn: no key ever edits or presses something out of sight.
TEST_F(PaneFocusX11, AtTheMinimumSizeTabAndShiftTabBringTheFocusIntoViewOnEveryScreen)
{
    writeManifest(resources(), {manifestModel("polish-a"), manifestModel("polish-b")});
    writeLibraries(resources(), {manifestLibrary("alpha"), manifestLibrary("beta")});
    startCompleted();
    addTakes(14);
    addReplacements();
    QMainWindow* window = openActive();
    const QSize smallest = window->minimumSizeHint().expandedTo(window->minimumSize());
    window->resize(smallest);
    ASSERT_TRUE(waitFor([&] { return window->size() == smallest; }, "the window at its minimum size"));
    settle();
    for (const StudioScreen which : kEveryScreen) {
        const std::string name(toRaw(which));
        SCOPED_TRACE(name);
        DetailPane* pane = showWithPane(which);
        ASSERT_NE(pane, nullptr);
        QWidget* first = scene->root()->rail()->icon(which);
        for (const bool back : {false, true}) {
            SCOPED_TRACE(back ? "Shift+Tab" : "Tab");
            first->setFocus(Qt::TabFocusReason);
            settle();
            bool intoPane = false;
            for (int i = 0; i < 200; ++i) {
                // Every area the focus is not in stands scrolled to the end it will not be entered from.
                const auto holding = areasRound(QApplication::focusWidget());
                for (QScrollArea* area : window->findChildren<QScrollArea*>())
                    if (area->isVisible() && std::find(holding.begin(), holding.end(), area) == holding.end())
                        area->verticalScrollBar()->setValue(back ? 0 : area->verticalScrollBar()->maximum());
                settle();
                QWidget* focus = tab(back);
                ASSERT_NE(focus, nullptr);
                if (focus == first)
                    break;
                const auto areas = areasRound(focus);
                if (areas.empty())
                    continue;
                const QString stop = QString::fromLatin1(focus->metaObject()->className()) + " " + shownText(focus);
                SCOPED_TRACE(stop.toStdString());
                const QRect place = focusPlace(window, focus);
                for (QScrollArea* area : areas) {
                    const QRect view(area->viewport()->mapTo(window, QPoint(0, 0)), area->viewport()->size());
                    EXPECT_TRUE(view.contains(place)) << "at " << place.y() << ".." << place.bottom() << ", the view "
                                                      << view.y() << ".." << view.bottom();
                }
                EXPECT_TRUE(FocusRing::shown(focus));
                const bool entered = std::none_of(areas.begin(), areas.end(), [&](QScrollArea* area) {
                    return std::find(holding.begin(), holding.end(), area) != holding.end();
                });
                if (entered) {
                    EXPECT_TRUE(ringDrawn(window, place));
                }
                if (!intoPane && pane->isAncestorOf(focus) && !pane->toolbar()->isAncestorOf(focus)) {
                    intoPane = true;
                    shot(window,
                         QString("x11-focus-min-size-%1-%2")
                             .arg(QString::fromStdString(name), back ? "shift-tab" : "tab"));
                }
            }
            EXPECT_EQ(QApplication::focusWidget(), first) << "round the window";
            if (holdsTabStops(pane->scrollArea()->widget())) {
                EXPECT_TRUE(intoPane) << "the keys never reached the pane's content";
            }
        }
    }
}

// The window shrinks to its minimum size with the ring on Run preview, which stood at the view's foot: the view
// follows and the ring stays in sight. At that size a Key Binds row at the view's foot refuses a taken chord: the
// sentence under it comes into view with the chord it kept.
TEST_F(PaneFocusX11, TheFocusStaysInSightWhenTheWindowShrinksOrItsRowGrows)
{
    startCompleted();
    QMainWindow* window = openActive();
    const QSize smallest = window->minimumSizeHint().expandedTo(window->minimumSize());
    const QSize roomier = smallest + QSize(0, 160);
    window->resize(roomier);
    ASSERT_TRUE(waitFor([&] { return window->size() == roomier; }, "the window a little taller"));
    // Whether `control`'s ring lies inside the view of its innermost scroll area; that area scrolled until the
    // ring's foot stands at the view's foot.
    const auto ringSeen = [&](QWidget* control) {
        QScrollArea* area = areasRound(control).front();
        const QRect view(area->viewport()->mapTo(window, QPoint()), area->viewport()->size());
        return view.contains(ringBand(window, control));
    };
    const auto toTheFoot = [&](QWidget* control) {
        QScrollArea* area = areasRound(control).front();
        area->verticalScrollBar()->setValue(control->mapTo(area->widget(), QPoint()).y() + control->height() + 3 -
                                            area->viewport()->height());
        settle();
    };

    auto* styles = showScreen<StylesScreen>(StudioScreen::styles);
    ASSERT_NE(styles, nullptr);
    clickRow(styles->listColumn(), styles->rows(), "Email");
    StudioButton* run = styles->editor()->parts().preview->parts().run;
    ASSERT_TRUE(tabTo(run));
    toTheFoot(run);
    ASSERT_TRUE(ringSeen(run));
    window->resize(smallest);
    ASSERT_TRUE(waitFor([&] { return window->size() == smallest; }, "the window at its minimum size"));
    settle();
    EXPECT_EQ(QApplication::focusWidget(), run);
    EXPECT_TRUE(ringSeen(run)) << "the ring out of sight";
    EXPECT_TRUE(ringDrawn(window, ringBand(window, run)));
    shot(window, "x11-focus-after-the-window-shrank");

    auto* binds = showScreen<KeyBindsScreen>(StudioScreen::keyBinds);
    ASSERT_NE(binds, nullptr);
    const std::string id = KeyBind::all().back().id();
    const QString kept = binds->row(id)->cap()->text();
    ASSERT_TRUE(tabTo(binds->row(id)->button()));
    toTheFoot(binds->row(id));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    settle();
    ASSERT_EQ(binds->model().capturingID(), id);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space, Qt::ControlModifier | Qt::AltModifier);
    settle();
    BindRow* refused = binds->row(id);
    ASSERT_TRUE(refused->content().refusal);
    EXPECT_EQ(*refused->content().refusal, QString::fromUtf8("Ctrl+Alt+Space already belongs to Start dictation."));
    EXPECT_EQ(refused->cap()->text(), kept);
    EXPECT_EQ(QApplication::focusWidget(), refused->button());
    EXPECT_TRUE(ringSeen(refused->refusalLine())) << "the sentence under the row out of sight";
    EXPECT_TRUE(ringSeen(refused->button()));
    shot(window, "x11-refusal-in-sight");
}

// Behaviors at the window's minimum size, the ring on the System group's first switch at the view's foot: the
// permission to type into other programs goes, and its banner shows above the Output group and pushes the groups
// below down. The view follows the group and the ring stays in sight.
TEST_F(PaneFocusX11, TheFocusStaysInSightWhenABannerPushesItsGroupDown)
{
    startCompleted();
    QMainWindow* window = openActive();
    const QSize smallest = window->minimumSizeHint().expandedTo(window->minimumSize());
    window->resize(smallest);
    ASSERT_TRUE(waitFor([&] { return window->size() == smallest; }, "the window at its minimum size"));
    auto* behaviors = showScreen<BehaviorsScreen>(StudioScreen::behaviors);
    ASSERT_NE(behaviors, nullptr);
    ASSERT_FALSE(behaviors->accessibilityBanner()->isVisible());
    const auto switches = behaviors->groupBox(BehaviorGroup::system)->findChildren<StudioSwitch*>();
    ASSERT_FALSE(switches.empty());
    StudioSwitch* first = switches.front();
    ASSERT_TRUE(tabTo(first));
    QScrollArea* area = areasRound(first).front();
    area->verticalScrollBar()->setValue(first->mapTo(area->widget(), QPoint()).y() + first->height() + 3 -
                                        area->viewport()->height());
    settle();
    ASSERT_TRUE(inSight(first));
    const int groupAt = behaviors->groupBox(BehaviorGroup::system)->mapTo(area->widget(), QPoint()).y();

    own.keys.trusted = false;
    // As the window comes back from the system's settings.
    emit qGuiApp->applicationStateChanged(Qt::ApplicationActive);
    ASSERT_TRUE(waitFor([&] { return behaviors->accessibilityBanner()->isVisible(); }, "the banner"));
    settle();
    ASSERT_GT(behaviors->groupBox(BehaviorGroup::system)->mapTo(area->widget(), QPoint()).y(), groupAt + 20)
        << "the banner pushed the group down";
    EXPECT_EQ(QApplication::focusWidget(), first);
    EXPECT_TRUE(inSight(first)) << "the ring out of sight under the banner";
    EXPECT_TRUE(ringDrawn(window, ringBand(window, first)));
    shot(window, "x11-focus-under-a-banner");
}

// At the window's minimum size, a long pane is read by keys to its end: a long take of History with its "AS SPOKEN"
// box and figures, through the take's words, which Tab reaches; the licence text of Acknowledgements, through the
// text itself, which Tab reaches too. Tab goes on from the toolbar into the content, ringed; Page Down goes a page
// on, End to the figures, Home back to the top.
TEST_F(PaneFocusX11, AtTheMinimumSizeKeysReadALongPaneToItsEnd)
{
    writeManifest(resources(), {manifestModel("polish-a")});
    writeLibraries(resources(), {manifestLibrary("alpha")});
    std::string licence;
    for (int i = 1; i <= 90; ++i)
        licence += "Clause " + std::to_string(i) + ": the software is provided as is, without warranty of any kind.\n";
    // Of the models and of the libraries.
    for (const char* file : {"t.txt", "MIT.txt"})
        writeFile(resources() / file, licence);
    startCompleted();
    addLongTake(40);
    QMainWindow* window = openActive();
    const QSize smallest = window->minimumSizeHint().expandedTo(window->minimumSize());
    window->resize(smallest);
    ASSERT_TRUE(waitFor([&] { return window->size() == smallest; }, "the window at its minimum size"));
    settle();
    for (const StudioScreen which : {StudioScreen::history, StudioScreen::acknowledgements}) {
        const QString name = QString::fromStdString(std::string(toRaw(which)));
        SCOPED_TRACE(name.toStdString());
        DetailPane* pane = showWithPane(which);
        ASSERT_NE(pane, nullptr);
        QScrollArea* area = pane->scrollArea();
        QScrollBar* bar = area->verticalScrollBar();
        ASSERT_GT(bar->maximum(), bar->pageStep()) << "a pane longer than two views";
        QWidget* stop = nullptr;
        if (which == StudioScreen::history)
            stop = area->widget()->findChild<PlainTextArea*>("transcript");
        else
            for (QWidget* each : area->widget()->findChildren<QWidget*>())
                if (each->accessibleName() == "Full license text" && (each->focusPolicy() & Qt::TabFocus))
                    stop = each;
        ASSERT_NE(stop, nullptr);
        EXPECT_EQ(area->focusPolicy(), Qt::NoFocus) << "the scroll area is no nameless stop beside the text";
        PaneStats* figures = nullptr;
        for (PaneStats* each : area->widget()->findChildren<PaneStats*>())
            if (each->isVisible())
                figures = each;
        ASSERT_NE(figures, nullptr);
        const QRect view(area->viewport()->mapTo(window, QPoint()), area->viewport()->size());
        const auto inView = [&](QWidget* w) { return view.contains(QRect(w->mapTo(window, QPoint()), w->size())); };
        ASSERT_FALSE(inView(figures));

        ASSERT_TRUE(tabTo(stop)) << "Tab never reached the content";
        QWidget* before = tab(true);
        EXPECT_TRUE(before && pane->toolbar()->isAncestorOf(before)) << "Shift+Tab goes back to the toolbar";
        ASSERT_EQ(tab(), stop);
        EXPECT_TRUE(FocusRing::shown(stop));
        if (stop == area) {
            EXPECT_TRUE(ringDrawn(window, view));
        }
        shot(window, "x11-read-by-keys-" + name);
        const int top = bar->value();
        QTest::keyClick(stop, Qt::Key_PageDown);
        EXPECT_EQ(bar->value(), top + bar->pageStep());
        QTest::keyClick(stop, Qt::Key_End);
        settle();
        EXPECT_TRUE(inView(figures)) << "the figures at the end";
        shot(window, "x11-read-by-keys-end-" + name);
        QTest::keyClick(stop, Qt::Key_Home);
        EXPECT_EQ(bar->value(), 0);
        EXPECT_EQ(QApplication::focusWidget(), stop);
    }
}

} // namespace
} // namespace parlane
