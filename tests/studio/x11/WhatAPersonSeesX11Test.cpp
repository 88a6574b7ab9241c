// What a person sees of a screen's outcome, in the studio under a real window manager (openbox) at the window's
// minimum and opening sizes: a re-polish by keys that fell back says so in sight; the Style preview's result box
// holds the whole of a fall-back; a long description shows its start; the credits' figures break only between words;
// the Acknowledgements link pressed by keys leaves the focus in sight in that screen; a control the keys reach comes
// into view with its caption or its whole row.
#include "StudioSceneX11.h"

#include "catalog/ManifestFixture.h"
#include "kit/DetailPane.h"
#include "kit/FocusRing.h"
#include "kit/KitText.h"
#include "kit/ListColumn.h"
#include "kit/ListRows.h"
#include "kit/PaneHost.h"
#include "kit/PaneStats.h"
#include "kit/PlainTextArea.h"
#include "kit/StudioButton.h"
#include "kit/StudioField.h"
#include "kit/StudioGroupRow.h"
#include "kit/StudioMenuButton.h"
#include "kit/StudioNote.h"
#include "kit/StudioStat.h"
#include "kit/TextLines.h"
#include "model/CustomStyle.h"
#include "model/DictationSession.h"
#include "studio/screens/AcknowledgementsScreen.h"
#include "studio/screens/BehaviorsScreen.h"
#include "studio/screens/CreditsFixture.h"
#include "studio/screens/HistoryScreen.h"
#include "studio/screens/LicenseLine.h"
#include "studio/screens/ModelsScreen.h"
#include "studio/screens/SessionPane.h"
#include "studio/screens/StyleEditorPane.h"
#include "studio/screens/StylePreviewPane.h"
#include "studio/screens/StylesScreen.h"
#include "support/polish/ScriptedLocalPolish.h"

#include <QLineEdit>
#include <QMenu>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <fstream>

namespace parlane {
namespace {

using namespace parlane::testing;

class WhatAPersonSeesX11 : public StudioSceneX11 {
protected:
    struct Size {
        const char* name;
        QSize size;
    };

    // Opens the window, active, and answers its minimum and opening sizes.
    std::vector<Size> openAtBothSizes()
    {
        window = openManaged();
        EXPECT_TRUE(waitFor([&] { return wm->activeWindow() == window->winId() && window->isActiveWindow(); },
                            "the window active"));
        const QSize smallest = window->minimumSizeHint().expandedTo(window->minimumSize());
        return {{"minimum", smallest}, {"default", window->size()}};
    }
    void resizeTo(const Size& size)
    {
        window->resize(size.size);
        ASSERT_TRUE(waitFor([&] { return window->size() == size.size; }, std::string("the window at its ") + size.name));
        settle();
    }

    // The innermost scroll area round `widget`, if any.
    static QScrollArea* areaRound(QWidget* widget)
    {
        for (QWidget* p = widget->parentWidget(); p; p = p->parentWidget())
            if (auto* area = qobject_cast<QScrollArea*>(p);
                area && area->widget() && area->widget()->isAncestorOf(widget))
                return area;
        return nullptr;
    }
    // Whether the whole of `widget` lies in the view of the scroll area round it.
    static bool inSight(QWidget* widget)
    {
        QScrollArea* area = areaRound(widget);
        return !area ||
            area->viewport()->rect().contains(QRect(widget->mapTo(area->viewport(), QPoint(0, 0)), widget->size()));
    }
    // Scrolls the view round `widget` until it shows the whole of it, as far as it can.
    static void bringIntoView(QWidget* widget)
    {
        if (QScrollArea* area = areaRound(widget))
            area->ensureWidgetVisible(widget, 0, 0);
        settle();
    }

    // Whether `inner` lies wholly inside `outer` and is tall enough for its text at its width.
    static ::testing::AssertionResult holds(QWidget* outer, QWidget* inner)
    {
        const QRect box(outer->mapToGlobal(QPoint(0, 0)), outer->size());
        const QRect part(inner->mapToGlobal(QPoint(0, 0)), inner->size());
        if (!box.contains(part))
            return ::testing::AssertionFailure() << inner->metaObject()->className() << " reaches "
                                                 << part.bottom() - box.bottom() << " below its box";
        if (inner->hasHeightForWidth() && inner->height() < inner->heightForWidth(inner->width()))
            return ::testing::AssertionFailure() << inner->metaObject()->className() << " is "
                                                 << inner->heightForWidth(inner->width()) - inner->height()
                                                 << " short of its text";
        return ::testing::AssertionSuccess();
    }

    // History ▸ a long take ▸ Tab to Re-polish ▸ Return ▸ a Style by the arrows and Return, twice in a row, the
    // window at size `which`: each re-polish falls back; its note comes into view while the ring stays on Re-polish.
    void repolishFallsBack(std::size_t which)
    {
        polish = {local.service.get(), nullptr};
        start([](UserPreferences& row) {
            row.setOnboardingCompleted(true);
            row.setPolishProvider("local");
            row.setSelectedPolishModelID("m.gguf");
        });
        trayHost = true;
        addLongTake(80);
        const Size size = openAtBothSizes()[which];
        resizeTo(size);
        auto* history = showScreen<HistoryScreen>(StudioScreen::history);
        ASSERT_NE(history, nullptr);
        auto* pane = qobject_cast<SessionPane*>(history->paneHost()->content());
        ASSERT_NE(pane, nullptr);
        StudioMenuButton* repolish = pane->parts().repolish;
        StudioNote* note = pane->parts().note;
        ASSERT_TRUE(tabTo(repolish));

        for (const char* round : {"first", "second"}) {
            SCOPED_TRACE(std::string(round) + " re-polish");
            ModelScript failed;
            failed.startGate = std::make_shared<ScriptGate>();
            failed.startFailure = "prompt too long";
            local.loader.book().add(failed);
            bool picked = false;
            // The menu runs its own loop: the arrows and Return are pressed from inside it.
            QTimer::singleShot(0, [&] {
                QMenu* menu = repolish->items();
                if (!waitFor([&] { return menu->isVisible(); }, "the menu open"))
                    return;
                for (int i = 0; i < 12 && (!menu->activeAction() || menu->activeAction()->text() != "Email"); ++i)
                    QTest::keyClick(menu, Qt::Key_Down);
                picked = menu->activeAction() && menu->activeAction()->text() == "Email";
                QTest::keyClick(menu, picked ? Qt::Key_Return : Qt::Key_Escape);
            });
            QTest::keyClick(repolish, Qt::Key_Return);
            ASSERT_TRUE(picked) << "the arrows reached Email";
            ASSERT_TRUE(waitFor([&] { return failed.startGate->isWaiting(); }, "the re-polish under way"));
            settle();
            failed.startGate->open();
            ASSERT_TRUE(waitFor([&] { return !pane->model().viewModel().isPolishing(); }, "the re-polish's end"));
            settle();
            // Laid out: a note not yet placed would stand at the top of the view.
            ASSERT_TRUE(
                waitFor([&] { return note->isVisible() && note->height() > 0 && inSight(note); }, "the note in sight"))
                << "the note stands " << note->mapTo(pane->scrollArea()->viewport(), QPoint()).y() << " down a view of "
                << pane->scrollArea()->viewport()->height();
            EXPECT_TRUE(note->text().startsWith("The last re-polish fell back"));
            ASSERT_EQ(QApplication::focusWidget(), repolish)
                << "the focus is on " << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName()
                                                                      : QString("nothing"))
                                             .toStdString();
            EXPECT_TRUE(FocusRing::shown(repolish));
        }
        shot(window, QString("x11-repolish-fell-back-") + size.name);
    }

    ScriptedLocalPolish local;
    QMainWindow* window = nullptr;
};

TEST_F(WhatAPersonSeesX11, ARepolishByKeysThatFallsBackSaysSoInSightAtTheMinimumSize)
{
    repolishFallsBack(0);
}

TEST_F(WhatAPersonSeesX11, ARepolishByKeysThatFallsBackSaysSoInSightAtTheOpeningSize)
{
    repolishFallsBack(1);
}

// Styles ▸ a Style with a long description ▸ Run preview ▸ the preview falls back: the YOU GET box grows to hold
// the reason, the hint and what the model returned; the description shows its start.
TEST_F(WhatAPersonSeesX11, ThePreviewsFallBackFitsItsBoxAndTheDescriptionShowsItsStart)
{
    rehearsal = {local.service.get(), nullptr};
    start([](UserPreferences& row) {
        row.setOnboardingCompleted(true);
        row.setSelectedPolishModelID("m.gguf");
    });
    trayHost = true;
    const std::string description = "Weekly notes for the regional operations committee, with the decisions first "
                                    "and every open question at the end";
    auto style = CustomStyle::create("Minutes");
    style->setSummary(description);
    style->setInstructions("Be brief");
    auto& context = app->sharedModelContainer().mainContext();
    context.insert(style);
    context.save();
    for (const Size& size : openAtBothSizes()) {
        SCOPED_TRACE(size.name);
        resizeTo(size);
        auto* styles = showScreen<StylesScreen>(StudioScreen::styles);
        ASSERT_NE(styles, nullptr);
        clickRow(styles->listColumn(), styles->rows(), "Minutes");
        settle();
        QLineEdit* summary = styles->editor()->parts().summary;
        ASSERT_NE(summary, nullptr);
        ASSERT_EQ(summary->text().toStdString(), description);
        EXPECT_EQ(summary->cursorPosition(), 0) << "the description shows its start";

        const auto& preview = styles->editor()->parts().preview->parts();
        local.loader.book().add(ModelScript::pieces(
            {"Wir könnten uns am Donnerstag um zwölf Uhr treffen und danach gemeinsam zum Büro hinüber gehen, wenn "
             "es dir recht ist."}));
        click(preview.run);
        ASSERT_TRUE(waitFor([&] { return styles->model().preview().state().asDone(); }, "the preview's end"));
        settle();
        ASSERT_TRUE(preview.fellBack->isVisible());
        ASSERT_TRUE(preview.hint->isVisible());
        ASSERT_TRUE(preview.returned->isVisible());
        // The outlined column round the result.
        QWidget* box = preview.result->parentWidget()->parentWidget();
        for (QWidget* part : {static_cast<QWidget*>(preview.resultText), static_cast<QWidget*>(preview.fellBack),
                              static_cast<QWidget*>(preview.hint), static_cast<QWidget*>(preview.returned)})
            EXPECT_TRUE(holds(box, part));
        bringIntoView(box);
        shot(window, QString("x11-preview-fell-back-") + size.name);
        areaRound(box)->verticalScrollBar()->setValue(0);
        settle();
        shot(window, QString("x11-long-description-") + size.name);
    }
}

// Acknowledgements ▸ the speech model: LICENSE, CREATOR and SOURCE break their lines only at a space, never inside
// a word ("NVIDI" "A", "CC-" "BY-4.0").
TEST_F(WhatAPersonSeesX11, TheCreditsFiguresBreakOnlyBetweenWords)
{
    auto speech = parakeetManifestModel();
    speech["license"] = {{"spdxID", "CC-BY-4.0"},
                         {"name", "Creative Commons Attribution 4.0 International"},
                         {"url", "https://creativecommons.org/licenses/by/4.0/legalcode"},
                         {"textFile", "CC-BY-4.0"}};
    speech["attribution"] = {{"creator", "NVIDIA"},
                             {"source", "parakeet-tdt-0.6b-v3, converted to Core ML"},
                             {"sourceURL", "https://s"},
                             {"copyright", "Copyright (c) 2025 NVIDIA Corporation"},
                             {"modified", true}};
    writeManifest(resources(), {speech});
    writeLibraries(resources(), {manifestLibrary("alpha")});
    startCompleted();
    for (const Size& size : openAtBothSizes()) {
        SCOPED_TRACE(size.name);
        resizeTo(size);
        auto* credits = showScreen<AcknowledgementsScreen>(StudioScreen::acknowledgements);
        ASSERT_NE(credits, nullptr);
        PaneStats* stats = credits->pane().stats;
        ASSERT_NE(stats, nullptr);
        ASSERT_EQ(stats->figures().size(), 3);
        for (StudioStat* figure : stats->figures()) {
            KitText* value = figure->valueText();
            const QString text = value->text();
            const TextLines lines = TextLines::lay(text, value->font(), value->width(), true, 0);
            int at = 0;
            for (std::size_t i = 0; i + 1 < lines.lines.size(); ++i) {
                at = text.indexOf(lines.lines[i].text, at) + lines.lines[i].text.size();
                const bool between = text.at(at - 1) == ' ' || text.at(at) == ' ';
                EXPECT_TRUE(between) << figure->label().toStdString() << " breaks inside a word: "
                                     << lines.lines[i].text.toStdString();
            }
            EXPECT_TRUE(holds(stats, figure));
        }
        bringIntoView(stats);
        shot(window, QString("x11-credits-figures-") + size.name);
    }
}

// Models ▸ an installed polish model ▸ Tab to the Acknowledgements link under its summary ▸ Return: Acknowledgements
// opens on that model, the focus on its row, ringed and in sight far down the list, where Down moves the selection;
// Tab goes on from there into the pane, not back to the rail.
TEST_F(WhatAPersonSeesX11, TheAcknowledgementsLinkPressedByKeysLeavesTheFocusInSightInTheScreen)
{
    std::vector<nlohmann::json> models;
    for (char letter = 'a'; letter <= 'n'; ++letter)
        models.push_back(manifestModel(std::string("polish-") + letter));
    writeManifest(resources(), models);
    writeLibraries(resources(), {manifestLibrary("alpha"), manifestLibrary("beta")});
    // One model for each size, far down the list.
    const std::vector<std::string> chosen{"polish-n", "polish-m"};
    for (const std::string& id : chosen)
        std::ofstream(own.registry.modelsDirectory() / id) << "model";
    startCompleted();
    const auto sizes = openAtBothSizes();
    for (std::size_t which = 0; which < sizes.size(); ++which) {
        const Size& size = sizes[which];
        const std::string& id = chosen[which];
        SCOPED_TRACE(size.name);
        resizeTo(size);
        auto* models = showScreen<ModelsScreen>(StudioScreen::models);
        ASSERT_NE(models, nullptr);
        ASSERT_TRUE(waitFor([&] { return models->model().store().installedIDs().contains(id); }, "the models read"));
        clickRow(models->listColumn(), models->rows(EngineRole::polish), QString::fromStdString("Model " + id));
        ASSERT_TRUE(waitFor([&] { return models->pane().license != nullptr; }, "the model's licence line"));
        ASSERT_TRUE(tabTo(models->pane().license->button()));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);

        AcknowledgementsScreen* credits = nullptr;
        ASSERT_TRUE(waitFor(
            [&] { return (credits = scene->root()->findChild<AcknowledgementsScreen*>()) && credits->isVisible(); },
            "the Acknowledgements screen"));
        settle();
        EXPECT_EQ(credits->model().selectedID(), id);
        ListRows* rows = credits->rows(Acknowledgement::Kind::model);
        QWidget* focus = QApplication::focusWidget();
        ASSERT_EQ(focus, rows) << "the focus on "
                               << (focus ? focus->metaObject()->className() : "nothing");
        EXPECT_TRUE(FocusRing::shown(rows));
        const QRect row = rows->rowRect(rows->selectedRow());
        const QWidget* view = credits->listColumn()->scrollArea()->viewport();
        EXPECT_TRUE(view->rect().contains(QRect(rows->mapTo(view, row.topLeft()), row.size())))
            << "the chosen row out of sight";
        shot(window, QString("x11-acknowledgements-by-keys-") + size.name);

        QTest::keyClick(rows, Qt::Key_Down);
        settle();
        EXPECT_NE(credits->model().selectedID(), id) << "Down moves the selection";
        QWidget* next = tab();
        ASSERT_NE(next, nullptr);
        EXPECT_TRUE(credits->isAncestorOf(next)) << "Tab went on to " << next->metaObject()->className();
        EXPECT_EQ(next, credits->pane().source);
    }
}

// Styles ▸ Email and Behaviors, the keys moving the focus onto controls the view has left: Shift+Tab back to the
// description brings its DESCRIPTION caption into view with its box, and Tab down Behaviors brings each switch's
// whole row, the detail under its title to its last line.
TEST_F(WhatAPersonSeesX11, AControlTheKeysReachComesIntoViewWithItsLabel)
{
    startCompleted();
    for (const Size& size : openAtBothSizes()) {
        SCOPED_TRACE(size.name);
        resizeTo(size);
        auto* styles = showScreen<StylesScreen>(StudioScreen::styles);
        ASSERT_NE(styles, nullptr);
        clickRow(styles->listColumn(), styles->rows(), "Email");
        settle();
        QLineEdit* summary = styles->editor()->parts().summary;
        ASSERT_NE(summary, nullptr);
        StudioField* field = nullptr;
        for (QWidget* p = summary->parentWidget(); p && !field; p = p->parentWidget())
            field = qobject_cast<StudioField*>(p);
        ASSERT_NE(field, nullptr);
        ASSERT_TRUE(tabTo(summary));
        ASSERT_NE(tab(), nullptr);
        // The description's box just above the view.
        QScrollArea* area = areaRound(summary);
        QWidget* box = FocusRing::outline(summary) ? FocusRing::outline(summary) : summary;
        area->verticalScrollBar()->setValue(box->mapTo(area->widget(), QPoint()).y() + box->height() + 6);
        settle();
        ASSERT_FALSE(inSight(field->label()));
        ASSERT_EQ(tab(true), summary);
        settle();
        EXPECT_TRUE(inSight(box));
        EXPECT_TRUE(inSight(field->label())) << "the caption cut off above the view";
        shot(window, QString("x11-description-with-its-caption-") + size.name);

        auto* behaviors = showScreen<BehaviorsScreen>(StudioScreen::behaviors);
        ASSERT_NE(behaviors, nullptr);
        scene->root()->rail()->icon(StudioScreen::behaviors)->setFocus(Qt::TabFocusReason);
        settle();
        bool entered = false;
        bool shown = false;
        int rows = 0;
        for (int i = 0; i < 80; ++i) {
            QScrollBar* bar = nullptr;
            int before = 0;
            if (QWidget* focus = QApplication::focusWidget(); focus && areaRound(focus)) {
                bar = areaRound(focus)->verticalScrollBar();
                before = bar->value();
            }
            QWidget* focus = tab();
            ASSERT_NE(focus, nullptr);
            const bool inside = behaviors->isAncestorOf(focus);
            if (entered && !inside)
                break;
            entered = entered || inside;
            StudioGroupRow* row = nullptr;
            for (QWidget* p = focus->parentWidget(); p && !row; p = p->parentWidget())
                row = qobject_cast<StudioGroupRow*>(p);
            if (!row)
                continue;
            ++rows;
            settle();
            EXPECT_TRUE(inSight(row)) << row->titleText()->text().toStdString() << ": the row cut off";
            if (!shown && bar && bar->value() != before && row->detailText()) {
                shown = true;
                shot(window, QString("x11-behaviors-row-with-its-detail-") + size.name);
            }
        }
        EXPECT_GT(rows, 3);
        EXPECT_TRUE(shown) << "Tab never scrolled to a row with a detail";
    }
}

} // namespace
} // namespace parlane
