// A floating panel on a screen that nothing composes: its mask and the rim that hides the cut.
#include "dictation/views/FloatingPanel.h"
#include "kit/KitPainting.h"
#include "widgets/WidgetTest.h"
#include "widgets/Widgets.h"

#include <gtest/gtest.h>

#include <QPainter>

#include <optional>

using namespace parlane;
using namespace parlane::testing;

namespace {

// A rounded card, as the panels' views paint themselves, optionally under a small mark that stands above it off the
// middle, as a hint's arrow does.
class Card final : public QWidget {
public:
    // Colours for the card's body and for its 1-pixel-wide outline, which the tests compare
    // against the rim pixels.
    QColor fill{0x20, 0x24, 0x2C};
    QColor outline{0xD0, 0x60, 0x30};
    std::optional<QColor> mark;
    // With a mark, the card body starts 12 px down so the triangle has room above it. The size
    // hint grows by the same 12.
    int top() const { return mark ? 12 : 0; }
    QSize sizeHint() const override { return {160, 44 + top()}; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        if (mark) {
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(Qt::NoPen);
            painter.setBrush(*mark);
            // The triangle spans x 128 to 140, which is right of the 160-wide card's middle at 80,
            // and it rests on the body's top at y 12.
            painter.drawPolygon(QPolygonF{QPointF(128, 12), QPointF(134, 2), QPointF(140, 12)});
        }
        // The body is painted below the mark's band with corner radius 14, so its corners leave
        // pixels that the panel's mask must cut.
        paintOutlined(painter, rect().adjusted(0, top(), 0, 0), 14, fill, outline);
    }
};

class FloatingPanelTest : public WidgetTest {};

TEST_F(FloatingPanelTest, WithoutACompositorEveryKeptPixelIsOpaqueAndTheCutIsTheEdgeColour)
{
    bool composed = false;
    // The lambda reads composed by reference, so setting it to true later changes what the panel
    // sees on its next fitShape.
    FloatingPanel panel(PanelInput::clickThrough, [&] { return composed; });
    auto* card = new Card;
    panel.replaceContent(card);
    panel.orderFront();
    settle();

    // For every pixel the mask keeps, the grab must be fully opaque. Kept pixels with any of their
    // eight neighbours outside the mask form the rim and must match the outline colour exactly.
    auto check = [&](const QColor& outline) {
        const QRegion mask = panel.mask();
        ASSERT_FALSE(mask.contains(QPoint(0, 0))) << "the corners are cut";
        const QImage image = panel.grab().toImage().convertToFormat(QImage::Format_ARGB32);
        int rim = 0;
        for (int y = 0; y < panel.height(); ++y)
            for (int x = 0; x < panel.width(); ++x) {
                if (!mask.contains(QPoint(x, y)))
                    continue;
                const QColor pixel = image.pixelColor(x, y);
                // A half-covered kept pixel shows dark on the screen: none may be left.
                ASSERT_EQ(pixel.alpha(), 255) << "at " << x << "," << y;
                // Neighbours beyond the panel's bounds are also outside the mask, so the outermost
                // kept rows and columns count as edge.
                bool edge = false;
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx)
                        edge = edge || !mask.contains(QPoint(x + dx, y + dy));
                if (edge) {
                    ++rim;
                    EXPECT_EQ(pixel.rgb(), outline.rgb()) << "at " << x << "," << y;
                }
            }
        // The top and bottom rows alone give about twice the width less the cut corners, so
        // exceeding 2 * width needs the sides as well.
        EXPECT_GT(rim, 2 * panel.width()) << "the rim runs all round";
    };
    check(card->outline);
    shot(&panel, "panel-rim");

    // A composed screen shows the content's own antialiased corners: no mask, no rim.
    composed = true;
    // fitShape is called again so the panel re-reads the now true composed flag and drops its
    // mask.
    panel.fitShape();
    settle();
    EXPECT_TRUE(panel.mask().isEmpty());
    const QImage whole = panel.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    // Pixel (0,0) lies outside the rounded corner, so with no mask it stays partly transparent.
    EXPECT_LT(whole.pixelColor(0, 0).alpha(), 255) << "the corner keeps its antialiasing";
}

TEST_F(FloatingPanelTest, AMarkAboveTheOutlineLeavesTheRimInTheOutlinesColour)
{
    FloatingPanel panel(PanelInput::clickThrough, [] { return false; });
    auto* card = new Card;
    card->mark = QColor(0x30, 0x80, 0xF0);
    panel.replaceContent(card);
    panel.orderFront();
    settle();
    const QRegion mask = panel.mask();
    // At x = width / 2 = 80 and y = 0 the pixel is above the body, which starts at 12, and left of
    // the triangle at 128 to 140, so the mask must drop it.
    ASSERT_FALSE(mask.contains(QPoint(panel.width() / 2, 0))) << "nothing above the outline in the middle";
    const QImage image = panel.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    // Row 12 is the body's top edge, and column 0 at row 30 is its left edge; both should show the
    // outline colour.
    EXPECT_EQ(image.pixelColor(panel.width() / 2, 12).rgb(), card->outline.rgb());
    EXPECT_EQ(image.pixelColor(0, 30).rgb(), card->outline.rgb());
    int marked = 0;
    // This window, x 120 to 150 and y 0 to 12, encloses the whole triangle.
    for (int y = 0; y < 12; ++y)
        for (int x = 120; x < 150; ++x)
            if (mask.contains(QPoint(x, y))) {
                ++marked;
                // Kept mark pixels must show paint, not a black fill the cut left behind.
                EXPECT_NE(image.pixelColor(x, y).rgb(), QColor(Qt::black).rgb()) << "at " << x << "," << y;
            }
    EXPECT_GT(marked, 10) << "the mark is kept";
    shot(&panel, "marked-panel-rim");
}

} // namespace
