// How a pane keeps the window's keyboard focus when its focused control greys, goes, or is rebuilt.
#include "kit/Appearance.h"
#include "kit/FocusRing.h"
#include "kit/KitScrollArea.h"
#include "kit/PaneHost.h"
#include "kit/PlainTextArea.h"
#include "kit/StudioButton.h"
#include "kit/StudioInputBackground.h"
#include "widgets/WidgetTest.h"
#include "widgets/Widgets.h"

#include <QAccessible>
#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace parlane {
namespace {

using namespace parlane::testing;

class PaneFocusTest : public WidgetTest {};

// The focused control of a pane goes away or greys: the focus stays in the pane, on the button greyed, else on the
// control in its place or the next one, never on a destructive button, never out of the pane (here a button beside it
// stands for the rail).
TEST_F(PaneFocusTest, APaneKeepsTheFocusWhenItsFocusedControlGoesOrGreys)
{
    QWidget window;
    StudioAppearance::force(&window, Appearance::light);
    auto* row = new QHBoxLayout(&window);
    auto* rail = new StudioButton("History");
    row->addWidget(rail, 0, Qt::AlignTop);
    auto* host = new PaneHost;
    row->addWidget(host, 1);
    QPointer<StudioButton> download, cancel, next, later;
    QHBoxLayout* bar = nullptr;
    const auto build = [&] {
        auto* pane = new QWidget;
        auto* column = new QVBoxLayout(pane);
        bar = new QHBoxLayout;
        column->addLayout(bar);
        download = new StudioButton("Download");
        cancel = new StudioButton("Delete");
        cancel->setDestructive(true);
        next = new StudioButton("Use for polishing");
        bar->addWidget(download);
        bar->addWidget(cancel);
        bar->addWidget(next);
        later = new StudioButton("Show in Files");
        column->addWidget(later, 0, Qt::AlignLeft);
        column->addStretch();
        return pane;
    };
    host->show("engine", build);
    showAt(&window, {560, 240});
    activate(&window);
    const auto focusIn = [&](const char* what) {
        settle();
        QWidget* focus = QApplication::focusWidget();
        EXPECT_TRUE(focus && host->isAncestorOf(focus)) << what << ": the focus on "
                                                         << (focus ? focus->metaObject()->className() : "nothing");
        EXPECT_FALSE(FocusRing::shown(rail)) << what;
        // One ring only: round the focused control.
        for (QWidget* w : window.findChildren<QWidget*>()) {
            if (w != focus) {
                EXPECT_FALSE(FocusRing::shown(w)) << what;
            }
        }
        return focus;
    };

    // Replaced by two others at its place, the first destructive: the one that is not.
    download->setAction([&] {
        const int at = bar->indexOf(download);
        download->hide();
        download->deleteLater();
        auto* stop = new StudioButton("Cancel");
        stop->setDestructive(true);
        auto* downloading = new StudioButton("Downloading…");
        bar->insertWidget(at, stop);
        bar->insertWidget(at + 1, downloading);
    });
    ASSERT_EQ(tab(), download);
    QTest::keyClick(download, Qt::Key_Return);
    QWidget* focus = focusIn("download replaced");
    ASSERT_NE(focus, nullptr);
    EXPECT_EQ(shownText(focus), "Downloading…");
    EXPECT_TRUE(FocusRing::shown(focus)) << "keys moved the focus there";

    // Greyed: it keeps the focus.
    auto* downloading = qobject_cast<StudioButton*>(focus);
    ASSERT_NE(downloading, nullptr);
    downloading->setDisabledState(true);
    EXPECT_EQ(focusIn("greyed"), downloading);

    // The whole content rebuilt for another identity: into the new content.
    host->show("another", build);
    focus = focusIn("rebuilt");
    EXPECT_TRUE(focus == next.data() || focus == download.data()) << shownText(focus).toStdString();
    shot(&window, "focus-kept");

    // What the pointer pressed keeps the focus unmarked.
    next->setFocus(Qt::OtherFocusReason);
    next->setAction([&] { next->setDisabledState(true); });
    click(next);
    focus = focusIn("clicked");
    EXPECT_EQ(focus, next.data());
    EXPECT_FALSE(focus && FocusRing::shown(focus));
}

// The screen renders again while the pane still waits to settle the focus (a download's progress), and the next
// render puts a control in the place that went, where only a text stood till then: that control takes the focus
// from the stand-in below.
TEST_F(PaneFocusTest, AControlAddedWhileThePaneSettlesTheFocusStillTakesIt)
{
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* host = new PaneHost;
    column->addWidget(host);
    QHBoxLayout* bar = nullptr;
    QPointer<StudioButton> download, below;
    host->show("engine", [&] {
        auto* pane = new QWidget;
        auto* inside = new QVBoxLayout(pane);
        bar = new QHBoxLayout;
        inside->addLayout(bar);
        download = new StudioButton("Download");
        bar->addWidget(download);
        bar->addStretch();
        below = new StudioButton("Acknowledgements");
        inside->addWidget(below, 0, Qt::AlignLeft);
        inside->addStretch();
        return pane;
    });
    showAt(&window, {420, 200});
    activate(&window);
    download->setAction([&] {
        download->hide();
        download->deleteLater();
        bar->insertWidget(0, new QLabel("Preparing…"));
    });
    download->setFocus(Qt::TabFocusReason);
    QTest::keyClick(download, Qt::Key_Return);
    settle();
    ASSERT_EQ(QApplication::focusWidget(), below.data()) << "nothing in the place yet";

    // A render that changes nothing, one turn, then the render that brings the control.
    const auto render = [&] { host->show("engine", [] { return new QWidget; }); };
    render();
    QApplication::processEvents();
    auto* use = new StudioButton("Use for polishing");
    bar->insertWidget(0, use);
    render();
    settle();
    settle();
    EXPECT_EQ(QApplication::focusWidget(), use) << "on " << shownText(QApplication::focusWidget()).toStdString();
}

// A question or panel of ours in front of the window: the window's focus still stays in the pane when its control
// greys, goes, or the content is rebuilt, and shows there when the window is active again.
TEST_F(PaneFocusTest, APaneKeepsTheFocusWhileAnotherWindowOfOursIsInFront)
{
    QWidget window;
    auto* row = new QHBoxLayout(&window);
    auto* rail = new StudioButton("History");
    row->addWidget(rail, 0, Qt::AlignTop);
    auto* host = new PaneHost;
    row->addWidget(host, 1);
    QPointer<StudioButton> exportButton, copy, reveal;
    const auto build = [&] {
        auto* pane = new QWidget;
        auto* column = new QVBoxLayout(pane);
        auto* bar = new QHBoxLayout;
        column->addLayout(bar);
        exportButton = new StudioButton("Export");
        auto* remove = new StudioButton("Delete");
        remove->setDestructive(true);
        copy = new StudioButton("Copy");
        for (QWidget* w : std::initializer_list<QWidget*>{exportButton, remove, copy})
            bar->addWidget(w);
        reveal = new StudioButton("Show in Files");
        column->addWidget(reveal, 0, Qt::AlignLeft);
        column->addStretch();
        return pane;
    };
    host->show("take", build);
    showAt(&window, {560, 240});
    activate(&window);
    rail->setFocus(Qt::OtherFocusReason);
    ASSERT_EQ(tab(), exportButton.data());
    QWidget panel;
    showAt(&panel, {200, 120});
    activate(&panel);
    ASSERT_EQ(window.focusWidget(), exportButton.data());

    exportButton->setDisabledState(true);
    settle();
    EXPECT_EQ(window.focusWidget(), exportButton.data()) << "greyed: it keeps it";
    exportButton->hide();
    settle();
    EXPECT_EQ(window.focusWidget(), copy.data()) << "gone: past Delete to the next";
    copy->hide();
    settle();
    EXPECT_EQ(window.focusWidget(), reveal.data()) << "gone: on to the row below";
    host->show("another take", build);
    settle();
    QWidget* kept = window.focusWidget();
    ASSERT_EQ(kept, reveal.data()) << "rebuilt: on the new content's control in the same place";

    panel.hide();
    activate(&window);
    EXPECT_EQ(QApplication::focusWidget(), kept);
    EXPECT_TRUE(FocusRing::shown(kept));
    EXPECT_FALSE(FocusRing::shown(rail));
    shot(&window, "focus-kept-behind-a-panel");
}

// The last control of a long pane is switched off (a picker or a menu button greyed while its work runs; the kit's
// button keeps the focus greyed): the focus goes to the nearest control before it, which
// the view scrolls to, never round to the pane's first control out of sight; when the control can take the focus
// again it comes back, unless a key was pressed where it went, whether the screen renders the pane again or only the
// pane itself switches the control back on, and even when another control has grown over the place it stood in.
TEST_F(PaneFocusTest, AKeptFocusGoesToTheNearestControlInSightAndBackWhenItsPlaceIsFree)
{
    QWidget window;
    StudioAppearance::force(&window, Appearance::dark);
    auto* column = new QVBoxLayout(&window);
    auto* host = new PaneHost;
    column->addWidget(host);
    QLineEdit* description = nullptr;
    QLineEdit* sample = nullptr;
    StudioButton* run = nullptr;
    KitScrollArea* area = nullptr;
    const auto build = [&] {
        auto* body = new QWidget;
        auto* inside = new QVBoxLayout(body);
        description = new QLineEdit("Quick replies.");
        inside->addWidget(new StudioInputBackground(description));
        inside->addSpacing(600);
        sample = new QLineEdit("we could meet on thursday");
        inside->addWidget(new StudioInputBackground(sample));
        inside->addSpacing(60);
        run = new StudioButton("Run preview");
        run->setAction([&] { run->setEnabled(false); });
        inside->addWidget(run, 0, Qt::AlignLeft);
        area = new KitScrollArea(body);
        return area;
    };
    host->show("email", build);
    showAt(&window, {420, 300});
    activate(&window);
    description->setFocus(Qt::OtherFocusReason);
    ASSERT_EQ(tab(), sample);
    ASSERT_EQ(tab(), run);
    const QRect view = area->viewport()->rect();
    const auto inSight = [&](QWidget* w) {
        return view.contains(QRect(w->mapTo(area->viewport(), QPoint()), w->size()));
    };

    struct Case {
        const char* name;
        bool typed;
        bool screenRenders;
        bool placeCovered = false;
    };
    // Each case starts with the focus on Run, where the one before brought it back.
    for (const Case& c :
         {Case{"untouched", false, true}, Case{"the pane's own render", false, false},
          Case{"its own render again", false, false}, Case{"its place covered by the grown sample", false, true, true},
          Case{"a key pressed where it went", true, true}}) {
        SCOPED_TRACE(c.name);
        const bool typed = c.typed;
        area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
        QTest::keyClick(run, Qt::Key_Return);
        settle();
        ASSERT_FALSE(run->isEnabled());
        EXPECT_EQ(QApplication::focusWidget(), sample)
            << "not round to " << shownText(QApplication::focusWidget()).toStdString();
        EXPECT_TRUE(inSight(sample));
        EXPECT_TRUE(FocusRing::shown(sample));
        if (typed) {
            QTest::keyClick(sample, Qt::Key_End);
            shot(&window, "focus-beside-a-greyed-button");
        }
        // What the run brought pushes Run down and stands where it stood.
        const int sampleHeight = sample->height();
        if (c.placeCovered) {
            sample->setFixedHeight(sampleHeight + 200);
            settle();
        }
        // Through the pane once more, as a screen renders it.
        area->verticalScrollBar()->setValue(0);
        run->setEnabled(true);
        if (c.screenRenders)
            host->show("email", build);
        settle();
        EXPECT_EQ(QApplication::focusWidget(), typed ? static_cast<QWidget*>(sample) : run);
        EXPECT_TRUE(FocusRing::shown(QApplication::focusWidget()));
        if (!typed) {
            EXPECT_TRUE(inSight(run)) << "the view follows the focus back";
        }
        if (c.placeCovered) {
            sample->setFixedHeight(sampleHeight);
            settle();
        }
    }
    EXPECT_EQ(description->text(), "Quick replies.");
}

// A control below a preview is switched off and the focus waits on the sample beside the result; the result grows
// over the control's place while the screen renders the pane again at each piece: the focus may move there, but it
// still comes back to the control.
TEST_F(PaneFocusTest, AKeptFocusComesBackThoughAnotherControlGrewOverItsPlaceWhileItWaited)
{
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* host = new PaneHost;
    column->addWidget(host);
    QLineEdit* sample = nullptr;
    QLineEdit* result = nullptr;
    StudioButton* run = nullptr;
    const auto build = [&] {
        auto* body = new QWidget;
        auto* inside = new QVBoxLayout(body);
        auto* row = new QHBoxLayout;
        sample = new QLineEdit("we could meet on thursday");
        sample->setFixedHeight(80);
        result = new QLineEdit("Polishing…");
        result->setReadOnly(true);
        result->setFixedHeight(40);
        row->addWidget(sample);
        row->addWidget(result, 0, Qt::AlignTop);
        inside->addLayout(row);
        inside->addSpacing(20);
        run = new StudioButton("Run preview");
        run->setAction([&] { run->setEnabled(false); });
        inside->addWidget(run, 0, Qt::AlignRight);
        inside->addStretch(1);
        return new KitScrollArea(body);
    };
    host->show("preview", build);
    showAt(&window, {420, 300});
    activate(&window);
    run->setFocus(Qt::TabFocusReason);
    QTest::keyClick(run, Qt::Key_Return);
    settle();
    ASSERT_FALSE(run->isEnabled());
    ASSERT_EQ(QApplication::focusWidget(), sample);

    // The result, now taller than the sample, stands where Run stood; a render follows each piece.
    const QRect place(run->mapTo(&window, QPoint()), run->size());
    result->setFixedHeight(200);
    settle();
    ASSERT_TRUE(QRect(result->mapTo(&window, QPoint()), result->size()).contains(place.center()));
    host->show("preview", build);
    settle();
    run->setEnabled(true);
    host->show("preview", build);
    settle();
    EXPECT_EQ(QApplication::focusWidget(), run) << "on " << shownText(QApplication::focusWidget()).toStdString();
}

// A button greyed by the work it started keeps the focus until the work ends (a preview's Run, Save, Export, a
// download's "Downloading…" in the place of "Download"), however it was pressed: keys typed meanwhile edit no field
// and press nothing, and a reader hears a greyed button that has the focus. Switched on again it presses; left by Tab
// while greyed, it is a greyed button as any other, which Tab passes by.
TEST_F(PaneFocusTest, AButtonGreyedByItsWorkKeepsTheFocusAndTheKeysEditNothing)
{
    enum class Press { returnKey, space, pointer };
    struct Case {
        const char* name;
        Press press;
        bool replaced; // by a greyed button in its place
    };
    for (const Case& c : {Case{"Run preview", Press::returnKey, false}, Case{"Save", Press::space, false},
                          Case{"Export", Press::pointer, false}, Case{"Download", Press::returnKey, true}}) {
        SCOPED_TRACE(c.name);
        QWidget window;
        auto* host = new PaneHost;
        (new QVBoxLayout(&window))->addWidget(host);
        QLineEdit* description = nullptr;
        PlainTextArea* sample = nullptr;
        QHBoxLayout* bar = nullptr;
        QPointer<StudioButton> button, after;
        host->show("style", [&] {
            auto* pane = new QWidget;
            auto* column = new QVBoxLayout(pane);
            description = new QLineEdit("Quick replies.");
            column->addWidget(new StudioInputBackground(description));
            sample = new PlainTextArea(PlainTextArea::Mode::editable, StudioFont::system12, StudioPalette::ink3, 4);
            sample->setText("we could meet on thursday");
            column->addWidget(sample);
            bar = new QHBoxLayout;
            button = new StudioButton(c.name);
            after = new StudioButton("Show in Files");
            bar->addWidget(button);
            bar->addWidget(after);
            bar->addStretch();
            column->addLayout(bar);
            column->addStretch();
            return pane;
        });
        int runs = 0;
        button->setAction([&] {
            ++runs;
            if (!c.replaced) {
                button->setDisabledState(true);
                return;
            }
            button->hide();
            button->deleteLater();
            auto* downloading = new StudioButton("Downloading…");
            downloading->setDisabledState(true);
            bar->insertWidget(0, downloading);
            // In the bar's place in the Tab order, as the screens put a button added later.
            QWidget::setTabOrder(downloading, after);
        });
        showAt(&window, {420, 260});
        activate(&window);
        sample->setFocus(Qt::OtherFocusReason);
        ASSERT_EQ(tab(), button.data());
        if (c.press == Press::pointer)
            click(button);
        else
            QTest::keyClick(button, c.press == Press::space ? Qt::Key_Space : Qt::Key_Return);
        settle();
        auto* kept = qobject_cast<StudioButton*>(QApplication::focusWidget());
        ASSERT_NE(kept, nullptr) << "on " << shownText(QApplication::focusWidget()).toStdString();
        EXPECT_EQ(shownText(kept), c.replaced ? QString("Downloading…") : QString(c.name));
        EXPECT_FALSE(kept->pressable());
        const auto reader = [&] { return QAccessible::queryAccessibleInterface(kept); };
        EXPECT_TRUE(reader()->state().focused);
        EXPECT_TRUE(reader()->state().disabled);
        EXPECT_FALSE(reader()->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));

        QTest::keyClicks(kept, "ab");
        QTest::keyClick(kept, Qt::Key_Return);
        QTest::keyClick(kept, Qt::Key_Space);
        click(kept);
        reader()->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        settle();
        EXPECT_EQ(QApplication::focusWidget(), kept);
        EXPECT_EQ(runs, 1);
        EXPECT_EQ(description->text(), "Quick replies.");
        EXPECT_EQ(sample->text(), "we could meet on thursday");

        // The work ends: it presses again where it stands.
        kept->setDisabledState(false);
        EXPECT_TRUE(kept->pressable());
        EXPECT_FALSE(reader()->state().disabled);
        if (!c.replaced) {
            QTest::keyClick(kept, Qt::Key_Return);
            EXPECT_EQ(runs, 2);
        }

        // Greyed and left by Tab: a greyed button as any other.
        kept->setDisabledState(true);
        ASSERT_EQ(tab(), after.data());
        EXPECT_FALSE(kept->pressable());
        EXPECT_EQ(tab(true), sample);
    }
}

} // namespace
} // namespace parlane
