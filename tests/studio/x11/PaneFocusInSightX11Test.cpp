// The place of each screen's toolbar in the Tab order, and the focus in sight wherever Tab and Shift+Tab bring it,
// the window shrinks, a row grows or a banner pushes its group down, on every screen at the window's minimum size.
#include "PaneFocusX11.h"
#include "catalog/ManifestFixture.h"
#include "dictation/KeyBind.h"
#include "kit/BindRow.h"
#include "kit/DetailPane.h"
#include "kit/FocusRing.h"
#include "kit/ListRows.h"
#include "kit/PaneHost.h"
#include "kit/PaneStats.h"
#include "kit/PlainTextArea.h"
#include "kit/StudioButton.h"
#include "kit/StudioGroup.h"
#include "kit/StudioSwitch.h"
#include "kit/TabOrder.h"
#include "studio/screens/BehaviorsScreen.h"
#include "studio/screens/CreditsFixture.h"
#include "studio/screens/DictionaryScreen.h"
#include "studio/screens/DiskFooter.h"
#include "studio/screens/KeyBindsScreen.h"
#include "studio/screens/ModelsScreen.h"
#include "studio/screens/PermissionBanner.h"
#include "studio/screens/StyleEditorPane.h"
#include "studio/screens/StylePreviewPane.h"
#include "studio/screens/StylesScreen.h"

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
