#pragma once
// The studio under a real window manager with what the pane focus tests ask of it: questions answered by keys, the
// window back in front, where the focus shows and whether its ring is drawn and in sight.

#include "StudioSceneX11.h"

#include "kit/DetailPane.h"
#include "kit/FocusRing.h"
#include "kit/ListRows.h"
#include "kit/StudioPalette.h"
#include "model/DictationSession.h"
#include "model/WordReplacement.h"
#include "studio/screens/DictionaryScreen.h"
#include "studio/screens/ModelsScreen.h"
#include "studio/screens/StylesScreen.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QScrollArea>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace parlane::testing {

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

} // namespace parlane::testing
