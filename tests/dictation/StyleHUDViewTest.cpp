/*
 * Renders the style HUD card in the dark appearance and saves a shot of it. It then checks that
 * the pixel at the middle of its top edge differs from the studio's surface colour by at least 100
 * in summed channel difference.
 */
#include "dictation/views/StyleHUDView.h"

#include "kit/Appearance.h"
#include "kit/StudioPalette.h"
#include "widgets/Widgets.h"

#include <QImage>

#include <gtest/gtest.h>

namespace parlane {
namespace {

// Sum of the absolute red, green and blue differences, ignoring alpha, from 0 to 765. Black
// against white gives 765.
int distance(QColor a, QColor b)
{
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
}

TEST(StyleHUDView, TheDarkCardKeepsAnEdgeThatShowsOverTheDarkStudio)
{
    Style style;
    style.id = StyleID{"plain"};
    style.displayName = "Note";
    StyleHUDView view(style);
    StudioAppearance::force(&view, Appearance::dark);
    view.adjustSize();
    testing::shot(&view, "style-hud");
    const QImage image = view.grab().toImage();
    // The middle of the top edge: the outline, away from the rounded corners.
    const QColor edge = image.pixelColor(image.width() / 2, 0);
    const QColor background = StudioPalette::surface1.on(&view);
    EXPECT_GE(distance(edge, background), 100) << edge.name().toStdString() << " over " << background.name().toStdString();
}

} // namespace
} // namespace parlane
