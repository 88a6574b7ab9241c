/*
 * Gives History tests a screen over the test's store: add() puts takes into the context, show()
 * builds and shows a HistoryScreen, and the other helpers drive or read that screen. Every helper
 * but add() and settle() dereferences screen, so show() must come first. Each driving helper ends
 * in settle(), which waits for a search running on a worker and then lets queued events run, so
 * the checks after it see settled rows. Save dialogs the screen asks for are recorded in requests
 * and answered with chosenFile.
 */
#pragma once
// A History screen over the test's store, as the tests put takes in it and read what it shows and says.

#include "catalog/ModelRegistry.h"
#include "kit/ListColumn.h"
#include "kit/ListRows.h"
#include "platform/clipboard/Clipboard.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/hotkeys/HotKeyKit.h"
#include "studio/screens/HistoryScreen.h"
#include "support/FixedDates.h"
#include "support/ScopedIcuLocale.h"
#include "support/TempDir.h"
#include "support/WaitUntil.h"
#include "support/kit/RowTitles.h"
#include "support/platform/clipboard/FakeClipboard.h"
#include "widgets/WidgetTest.h"
#include "widgets/Widgets.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace parlane {

class HistoryScreenTest : public testing::WidgetTest {
protected:
    // Inserts a take dated at `at` and saves the context at once unless save is false, so a test
    // can add many takes and save only once; polished fills both polished slots.
    std::shared_ptr<DictationSession> add(std::string raw, std::string polished,
                                          platform::TimePoint at = testing::kMarch5, bool save = true)
    {
        auto take = std::make_shared<DictationSession>(platform::Uuid::random(), at, 75.9, std::nullopt, std::move(raw),
                                                       polished, polished, "stt", std::nullopt, "en-GB",
                                                       std::vector<std::string>{}, false);
        take->setStyleID(std::string("magic"));
        context().insert(take);
        if (save)
            context().save();
        return take;
    }

    // An export under way (it reads and writes off the main thread) to its end.
    void finishExport()
    {
        ASSERT_TRUE(testing::waitUntil([this] { return !screen->model().exporting(); }, "the export to end"));
        settle();
    }

    // Events, and the search under way (it runs on a worker) to its end.
    void settle()
    {
        // The null check lets settle() run before show() or after screen is reset; waiting on the
        // search first means the events let run afterwards include those the finished search
        // posts.
        ASSERT_TRUE(
            testing::waitUntil([this] { return !screen || !screen->model().searching(); }, "the search to end"));
        parlane::testing::settle();
    }

    HistoryScreen& show()
    {
        screen = std::make_unique<HistoryScreen>(context(), clipboard, registry, kit, PolishEngines{}, dir.path());
        // Answers each request at once with chosenFile, so no real dialog opens; it stays empty
        // unless a test sets it.
        screen->model().setFileChooser([this](const SaveFileRequest& request, SaveFileAnswer answered) {
            requests.push_back(request);
            answered(chosenFile);
        });
        testing::showAt(screen.get(), {1000, 640});
        settle();
        return *screen;
    }

    QStringList titles() const { return testing::rowTitles(*screen->rows()); }

    // Joins the titles of every row marked selected, so no selection gives an empty string and two
    // selected rows give their titles run together.
    QString selectedTitle() const
    {
        QString out;
        for (int i = 0; i < screen->rows()->rowCount(); ++i)
            if (screen->rows()->source()->row(i).isSelected)
                out += screen->rows()->source()->row(i).title;
        return out;
    }

    QString count() const { return testing::shownText(reinterpret_cast<QWidget*>(screen->listColumn()->countText())); }

    void key(int k)
    {
        QTest::keyClick(screen->rows(), static_cast<Qt::Key>(k));
        settle();
    }

    // Sends the context-menu event straight to the row list at the row's centre, in local and
    // global coordinates, rather than clicking the mouse.
    void openRowMenu(int row)
    {
        const QPoint at = screen->rows()->rowRect(row).center();
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, screen->rows()->mapToGlobal(at));
        QApplication::sendEvent(screen->rows(), &event);
        settle();
    }

    // Checks that the open menu has one action with this text, triggers it and closes the menu; if
    // the menu is missing or has another count of actions, the helper returns before triggering
    // anything.
    void chooseMenuItem(const QString& text)
    {
        auto* menu = screen->rows()->findChild<QMenu*>();
        ASSERT_NE(menu, nullptr);
        ASSERT_EQ(menu->actions().size(), 1);
        EXPECT_EQ(menu->actions().first()->text(), text);
        menu->actions().first()->trigger();
        menu->close();
        settle();
    }

    // Holds the ICU locale at en_GB for the fixture's whole life, so text the screen formats by
    // locale comes out the same on every machine.
    testing::ScopedIcuLocale locale{"en_GB"};
    testing::TempDir dir;
    // The keybind defaults are stored in the test's temporary directory.
    platform::UserDefaults defaults{"test.history", dir / "keybinds.plist"};
    platform::HotKeyKit kit{defaults, platform::HotKeyKit::Server::none};
    platform::FakeClipboard clipboard;
    SystemEngines systemEngines;
    ModelRegistry registry{{library(), library() / "Application Support", resources()}, systemEngines};
    std::unique_ptr<HistoryScreen> screen;
    std::vector<SaveFileRequest> requests;
    std::optional<std::filesystem::path> chosenFile;
};

} // namespace parlane
