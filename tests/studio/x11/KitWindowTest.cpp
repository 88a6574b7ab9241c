// A kit control in a real X window (Qt's xcb platform on the test display).
#include "kit/StudioButton.h"
#include "kit/StudioPalette.h"
#include "support/WindowWaits.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

namespace parlane {
namespace {

TEST(KitWindowTest, AButtonShowsAndClicksInARealWindow)
{
    if (QGuiApplication::platformName() != "xcb")
        GTEST_SKIP() << "no X display";
    int runs = 0;
    StudioButton button("Save", [&] { ++runs; });
    StudioAppearance::force(&button, Appearance::light);
    button.setProminent(true);
    button.show();
    ASSERT_TRUE(parlane::testing::waitForExposed(&button));
    EXPECT_NE(button.winId(), 0u);
    // What the X server shows: the accent face, read back from the screen once the paint has reached it.
    const QString accent = StudioPalette::accent.resolve(Appearance::light).name().toUpper();
    QString shown;
    EXPECT_TRUE(parlane::testing::waitUntil(
        [&] {
            const QPoint inside = button.mapToGlobal(QPoint(3, button.height() / 2));
            shown = button.screen()->grabWindow(0, inside.x(), inside.y(), 1, 1).toImage().pixelColor(0, 0).name().toUpper();
            return shown == accent;
        },
        "the accent face on screen"))
        << "the screen shows " << shown.toStdString();
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_EQ(runs, 1);
}

} // namespace
} // namespace parlane
