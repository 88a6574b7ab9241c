// The studio on the screen it opens on, under a window manager (openbox). Small screens run in ctest runs of their
// own (1024x600, 1280x720, and 1440x900 at 150 % scaling): the window's first size keeps inside the work area, down
// to its minimum size, and the onboarding sheet, its buttons and a question over the window lie inside it however
// tall the window is. The shots show the screen whole, frames and all.
#include "StudioSceneX11.h"

#include "kit/ListRows.h"
#include "kit/Question.h"
#include "kit/StudioButton.h"
#include "kit/WorkArea.h"
#include "model/DictationSession.h"
#include "studio/screens/HistoryScreen.h"
#include "support/WaitUntil.h"

#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QScreen>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

namespace parlane {
namespace {

using namespace parlane::testing;

class SmallScreenX11 : public StudioSceneX11 {
protected:
    // Shown. What the checks read of its place waits for the window manager's placing, however long that takes;
    // its frame is what the window manager drew once Qt has heard of it (until then the client area alone, which
    // the checks hold to the same bounds).
    static bool shown(QWidget* window) { return window->isVisible() && window->windowHandle(); }

    // The whole screen, window manager's frames and all, in both appearances, named after the screen's size.
    void screenShot(const QString& name, const std::vector<QWidget*>& windows)
    {
        const QByteArray root = qgetenv("PARLANE_SCREENSHOT_DIR");
        if (root.isEmpty())
            return;
        QDir dir(QString::fromLocal8Bit(root));
        dir.mkpath("SmallScreenX11");
        dir.cd("SmallScreenX11");
        // A shot of what is on the screen: its windows drawn there first (a shot only, never a check).
        (void)waitUntil(
            [&] {
                return std::ranges::all_of(windows, [](QWidget* w) { return w->windowHandle()->isExposed(); });
            },
            "the windows on screen for the shot");
        QScreen* screen = QGuiApplication::primaryScreen();
        const QString size = QStringLiteral("%1x%2@%3")
                                 .arg(screen->geometry().width())
                                 .arg(screen->geometry().height())
                                 .arg(screen->devicePixelRatio());
        for (const auto& [appearance, suffix] :
             {std::pair{Appearance::dark, "dark"}, std::pair{Appearance::light, "light"}}) {
            for (QWidget* window : windows)
                StudioAppearance::force(window, appearance);
            // Painted and on the server before the grab.
            for (int i = 0; i < 3; ++i) {
                for (QWidget* window : windows)
                    window->repaint();
                settle();
            }
            screen->grabWindow(0).save(dir.filePath(QStringLiteral("%1-%2-%3.png").arg(name, size, suffix)));
        }
        for (QWidget* window : windows)
            StudioAppearance::force(window, std::nullopt);
    }
};

TEST_F(SmallScreenX11, TheWindowAndItsSheetOpenInsideTheWorkArea)
{
    start();
    QMainWindow* window = open();
    ASSERT_TRUE(waitUntil([&] { return shown(window) && sheetUp() && shown(scene->sheet()); },
                          "the window and its sheet shown"));
    OnboardingView* sheet = scene->sheet();
    const QRect area = window->screen()->availableGeometry();
    const QSize minimum = window->minimumSizeHint();
    SCOPED_TRACE(QStringLiteral("work area %1x%2, window minimum %3x%4")
                     .arg(area.width())
                     .arg(area.height())
                     .arg(minimum.width())
                     .arg(minimum.height())
                     .toStdString());

    // No larger than the work area, down to the minimum size; where that fits, all of it is in view.
    const QMargins frame = WorkArea::frameOf(window);
    EXPECT_LE(window->width(), std::max(area.width() - frame.left() - frame.right(), minimum.width()));
    EXPECT_LE(window->height(), std::max(area.height() - frame.top() - frame.bottom(), minimum.height()));
    if (minimum.grownBy(frame).height() <= area.height() && minimum.grownBy(frame).width() <= area.width()) {
        EXPECT_TRUE(waitUntil([&] { return area.contains(window->frameGeometry()); }, "the window inside the work area"))
            << "the window's frame at " << window->frameGeometry().y() << ", " << window->frameGeometry().height()
            << " high";
    }

    // The sheet with its buttons: inside the work area, over a window that may not be.
    EXPECT_TRUE(waitUntil([&] { return area.contains(sheet->frameGeometry()); }, "the sheet inside the work area"))
        << "the sheet's frame from " << sheet->frameGeometry().top() << " to " << sheet->frameGeometry().bottom()
        << ", the work area to " << area.bottom();
    // The sheet lays out its page's buttons after it shows.
    const auto shownButtons = [&] {
        return std::ranges::count_if(sheet->findChildren<StudioButton*>(),
                                     [](const StudioButton* button) { return button->isVisible(); });
    };
    EXPECT_TRUE(waitUntil([&] { return shownButtons() > 0; }, "the sheet's buttons shown"));
    int buttons = 0;
    for (StudioButton* button : sheet->findChildren<StudioButton*>()) {
        if (!button->isVisible())
            continue;
        ++buttons;
        const QRect global(button->mapToGlobal(QPoint(0, 0)), button->size());
        EXPECT_TRUE(area.contains(global)) << button->text().toStdString() << " at " << global.y();
    }
    EXPECT_GT(buttons, 0);
    screenShot("sheet", {window, sheet});
}

// A question over the window, and History walked to its end with the keys: the question inside the work area, its
// default and focused buttons told apart, the chosen take in view.
TEST_F(SmallScreenX11, AQuestionAndAListWalkedByKeysOverTheWindow)
{
    start([](UserPreferences& row) { row.setOnboardingCompleted(true); });
    trayHost = true;
    auto& context = app->sharedModelContainer().mainContext();
    for (int i = 0; i < 40; ++i)
        context.insert(std::make_shared<DictationSession>(
            platform::Uuid::random(), std::chrono::system_clock::now() - std::chrono::minutes(i), 3.0, std::nullopt,
            "take " + std::to_string(i), "Polished take " + std::to_string(i) + ".", "Polished.", "stt", std::nullopt,
            "en-GB", std::vector<std::string>{}, false));
    context.save();
    QMainWindow* window = open();
    auto* history = window->findChild<HistoryScreen*>();
    ASSERT_NE(history, nullptr);
    ASSERT_TRUE(waitUntil([&] { return window->focusWidget() == history->rows(); }, "the list focused"));
    QTest::keyClick(history->rows(), Qt::Key_End);
    ASSERT_TRUE(waitUntil([&] { return history->rows()->source()->row(39).isSelected; }, "the last take chosen"));
    settle();
    screenShot("history-end", {window});

    QMessageBox* question = openQuestion(scene->root(), QStringLiteral("Delete this recording?"),
                                         QStringLiteral("The transcript and its polish go with it. This can't be undone."),
                                         QStringLiteral("Delete"), QMessageBox::DestructiveRole, [](bool) {});
    ASSERT_TRUE(waitUntil([&] { return shown(question) && question->focusWidget(); }, "the question shown"));
    const QRect area = window->screen()->availableGeometry();
    EXPECT_TRUE(waitUntil([&] { return area.contains(question->frameGeometry()); }, "the question inside the work area"));
    screenShot("question-default", {window, question});
    QTest::keyClick(question->focusWidget(), Qt::Key_Tab);
    settle();
    screenShot("question-focused", {window, question});
    question->reject();
}

} // namespace
} // namespace parlane
