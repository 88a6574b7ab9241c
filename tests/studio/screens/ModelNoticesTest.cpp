/*
 * Widget tests for three small pieces of the Models screen: the fill and caption of DownloadBar
 * across download phases, the width cap and wrapping of InlineMessage, and the size summary and
 * reveal button of DiskFooter. Each test builds the widget, shows it at a fixed size through
 * WidgetTest, and checks geometry, text or sampled pixels.
 */
#include "kit/CapsuleProgress.h"
#include "kit/KitText.h"
#include "kit/MetaText.h"
#include "kit/StudioButton.h"
#include "kit/StudioPalette.h"
#include "studio/screens/DiskFooter.h"
#include "studio/screens/DownloadBar.h"
#include "studio/screens/InlineMessage.h"
#include "widgets/WidgetTest.h"
#include "widgets/Widgets.h"

#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace parlane {
namespace {

using namespace parlane::testing;
using Phase = DownloadPhase;

class ModelNoticesTest : public WidgetTest {};

TEST_F(ModelNoticesTest, TheDownloadBarFillsToTheClampedFractionOrSweepsWhilePreparing)
{
    struct Case {
        const char* name;
        DownloadProgress progress;
        bool indeterminate;
        int filledTo; // pixels of the 360 that carry the accent
        QString caption;
    };
    // Fill is bytes over total, clamped, times 360. So 500000 of 1000000 gives 180, 250000 gives
    // 90, twice the total stays at 360, and a total of 0 fills nothing. Preparing sweeps whatever
    // its bytes.
    const Case cases[] = {
        {"half", {"m", 500'000, 1'000'000, 0, Phase::transferring}, false, 180, "500 KB OF 1 MB"},
        {"no total", {"m", 500'000, 0, 1000, Phase::transferring}, false, 0, "500 KB OF ZERO KB"},
        {"more than the total", {"m", 2'000'000, 1'000'000, 1000, Phase::transferring}, false, 360,
         "2 MB OF 1 MB · LESS THAN A MINUTE LEFT"},
        {"stalled keeps its fraction", {"m", 250'000, 1'000'000, 1000, Phase::stalled}, false, 90,
         "250 KB OF 1 MB"},
        {"preparing, whatever its bytes", {"m", 10, 1'000'000, 1000, Phase::preparing}, true, -1,
         "PREPARING MODEL…"},
    };
    // One bar is reused for every case, so each setProgress must fully replace the previous state.
    DownloadBar bar({"m", 0, 1, 0, Phase::transferring});
    showAt(&bar, {400, 40});
    for (const Case& c : cases) {
        bar.setProgress(c.progress);
        settle();
        EXPECT_EQ(bar.bar()->width(), 360) << c.name;
        EXPECT_EQ(bar.bar()->height(), 4) << c.name;
        EXPECT_EQ(bar.bar()->indeterminate(), c.indeterminate) << c.name;
        EXPECT_EQ(bar.captionText()->text(), c.caption) << c.name;
        // An indeterminate bar has no fixed fill to sample.
        if (c.filledTo < 0)
            continue;
        const QColor accent = StudioPalette::accent.on(bar.bar());
        const QColor track = StudioPalette::line2.on(bar.bar());
        // Away from the rounded ends, each pixel is the fill or the track.
        for (int x : {3, 86, 94, 176, 184, 356}) {
            // Points 86/94 and 176/184 sit four pixels either side of the 90 and 180 edges,
            // leaving a small tolerance at the boundary.
            const QColor expected = x < c.filledTo ? accent : track;
            EXPECT_EQ(pixelAt(bar.bar(), {x, 2}), expected) << c.name << " at " << x;
        }
    }
}

TEST_F(ModelNoticesTest, AnInlineMessageWrapsItsTextAndStaysWithin680)
{
    QWidget column;
    auto* layout = new QVBoxLayout(&column);
    auto* shortOne = new InlineMessage("lock", "Short.", InlineMessage::Tone::muted);
    const QString longText = QString("A text long enough to need several lines in the box. ").repeated(8);
    auto* longOne = new InlineMessage("exclamationmark.triangle", longText, InlineMessage::Tone::danger);
    layout->addWidget(shortOne);
    layout->addWidget(longOne);
    layout->addStretch(1);
    showAt(&column, {1000, 400});
    settle();

    // In a 1000-wide column, both boxes take the 680 cap, the short text included.
    EXPECT_EQ(shortOne->box()->width(), 680);
    EXPECT_EQ(longOne->box()->width(), 680);
    EXPECT_GT(longOne->height(), 2 * shortOne->height()) << "the long text grows the box, and nothing is cut";
    EXPECT_EQ(longOne->label()->text(), longText);
    EXPECT_EQ(InlineMessage::toneColor(InlineMessage::Tone::danger), StudioPalette::danger);
    EXPECT_EQ(InlineMessage::toneColor(InlineMessage::Tone::muted), StudioPalette::ink6);
    shot(&column, "inline-messages");

    // A narrower column narrows the box.
    column.resize(500, 400);
    settle();
    // With less than 680 available, the box follows the column instead of overflowing it.
    EXPECT_LT(longOne->box()->width(), 500);
}

TEST_F(ModelNoticesTest, TheDiskFooterSaysWhatTheModelsTake)
{
    int reveals = 0;
    DiskFooter footer(0, [&] { ++reveals; });
    showAt(&footer, {700, 80});
    struct Case {
        std::int64_t bytes;
        QString text;
    };
    // Zero and negative counts share the empty message. One byte is singular, and 1200000000 bytes
    // prints as 1.2 GB, so units step by powers of 1000.
    for (const Case& c : {Case{0, "No model files on disk yet."}, Case{-5, "No model files on disk yet."},
                          Case{1, "Models are using 1 byte on disk"},
                          Case{1'200'000'000, "Models are using 1.2 GB on disk"}}) {
        footer.setBytes(c.bytes);
        EXPECT_EQ(footer.summaryText()->text(), c.text) << c.bytes;
    }
    EXPECT_EQ(footer.revealButton()->text(), "Show in Files");
    EXPECT_FALSE(footer.revealButton()->prominent());
    // Clicking runs the callback given to the constructor exactly once.
    click(footer.revealButton());
    EXPECT_EQ(reveals, 1);
}

} // namespace
} // namespace parlane
