/*
 * Builds each kit control on a page painted with the kit background and checks the screenshots
 * taken of it in dark and light. gallery() lists the exhibits, each a name, a factory that builds
 * a fresh widget and a window size. The first test wraps each one in a Page, shows it at that size
 * and expects shot() to give two distinct, non-blank files named after the exhibit. The second
 * test expects shot() to write and return nothing while PARLANE_SCREENSHOT_DIR is unset.
 */
#include "kit/Hairline.h"
#include "kit/InputStyle.h"
#include "kit/KeyCap.h"
#include "kit/MetaText.h"
#include "kit/StudioBadge.h"
#include "kit/StudioButton.h"
#include "kit/StudioField.h"
#include "kit/StudioGroup.h"
#include "kit/StudioGroupRow.h"
#include "kit/StudioInputBackground.h"
#include "kit/StudioMenuButton.h"
#include "kit/StudioNote.h"
#include "kit/StudioStat.h"
#include "kit/StudioSwitch.h"
#include "kit/Symbols.h"
#include "support/TempDir.h"
#include "widgets/WidgetTest.h"
#include "widgets/Widgets.h"

#include <QDir>
#include <QHBoxLayout>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QSet>
#include <QVBoxLayout>

#include <functional>

#include <gtest/gtest.h>

namespace parlane {
namespace {

using namespace parlane::testing;

// A window on the kit's page background holding one control.
class Page : public QWidget {
public:
    // The layout is parented to this page, so the page owns the content widget. The 16 px margins
    // and the trailing stretch keep the control at its natural height at the top, with background
    // showing around it.
    explicit Page(QWidget* content)
    {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(16, 16, 16, 16);
        layout->addWidget(content);
        layout->addStretch();
    }

protected:
    // Filling the whole rect with surface4 makes the shots show controls over the kit's page
    // colour rather than the window's default background.
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), StudioPalette::surface4.on(this)); }
};

// Lays the widgets out left to right, 10 px apart with no margins; the trailing stretch keeps them
// at their natural widths. The returned row has no parent, so whoever adds it to a layout takes
// ownership.
QWidget* rowOf(std::initializer_list<QWidget*> widgets)
{
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    for (QWidget* w : widgets)
        layout->addWidget(w);
    layout->addStretch();
    return row;
}

// name becomes the file stem (name-dark.png, name-light.png), make is called once per run to build
// a new widget, and size is the window size passed to showAt.
struct Exhibit {
    QString name;
    std::function<QWidget*()> make;
    QSize size;
};

std::vector<Exhibit> gallery()
{
    return {
        {"meta-text",
         [] { return new MetaText("USED 3 TIMES · BUNDLED", StudioFont::mono10_5, StudioPalette::ink6, 0.6); },
         {320, 60}},
        {"hairlines",
         [] {
             auto* box = new QWidget;
             auto* layout = new QVBoxLayout(box);
             layout->addWidget(new Hairline(Hairline::Axis::horizontal, StudioPalette::line3));
             layout->addWidget(
                 rowOf({new MetaText("left"), new Hairline(Hairline::Axis::vertical, StudioPalette::line3),
                        new MetaText("right")}));
             return box;
         },
         {320, 90}},
        {"buttons",
         [] {
             auto* prominent = new StudioButton("Save");
             prominent->setProminent(true);
             auto* destructive = new StudioButton("Delete");
             destructive->setDestructive(true);
             auto* disabled = new StudioButton("Save as copy");
             disabled->setDisabledState(true);
             auto* disabledProminent = new StudioButton("Save");
             disabledProminent->setProminent(true);
             disabledProminent->setDisabledState(true);
             auto* hovered = new StudioButton("Hovered");
             // The queued call runs hover only once control returns to the event loop, by which
             // point the factory has returned and the button sits inside its page rather than
             // standing alone.
             QMetaObject::invokeMethod(
                 hovered, [hovered] { hover(hovered); }, Qt::QueuedConnection);
             return rowOf(
                 {new StudioButton("Duplicate"), prominent, destructive, hovered, disabled, disabledProminent});
         },
         {640, 70}},
        {"menu-button",
         [] {
             auto* menu = new StudioMenuButton("Export");
             menu->items()->addAction("As text");
             return rowOf({menu});
         },
         {240, 70}},
        {"badges",
         [] {
             return rowOf({new StudioBadge("DEFAULT"), new StudioBadge("BUILT-IN", true)});
         },
         {260, 60}},
        {"key-caps",
         [] {
             auto* held = new KeyCap("Ctrl+Alt+Space");
             held->setHeldElsewhere(true);
             return rowOf({new KeyCap("Ctrl+Alt"), new KeyCap("Space"), held, new KeyCap("<b>x</b>")});
         },
         {360, 60}},
        {"stat",
         [] {
             return rowOf({new StudioStat("WORDS", "1,204"), new StudioStat("TAKES", "38")});
         },
         {260, 80}},
        {"note",
         [] {
             return new StudioNote(
                 "Puts the styles that ship with the app back on this list. Styles you wrote yourself "
                 "aren't affected — deleting one of those is final.");
         },
         {420, 90}},
        {"group",
         [] {
             auto* group = new StudioGroup("Behaviour");
             auto* on = new StudioSwitch;
             on->setChecked(true);
             group->addContent(new StudioGroupRow("Paste automatically",
                                                  QString("Puts the text into the app in front "
                                                          "when a take finishes, then restores the clipboard."),
                                                  on));
             group->addContent(new Hairline(Hairline::Axis::horizontal, StudioPalette::surface10));
             group->addContent(new StudioGroupRow("Play sounds", std::nullopt, new StudioSwitch));
             return group;
         },
         {520, 200}},
        {"field",
         [] {
             auto* line = new QLineEdit;
             line->setPlaceholderText("Style name");
             auto* text = new QPlainTextEdit("Write clearly.\nKeep my words.");
             auto* box = new QWidget;
             auto* layout = new QVBoxLayout(box);
             layout->setContentsMargins(0, 0, 0, 0);
             layout->addWidget(new StudioField("NAME", new StudioInputBackground(line)));
             layout->addWidget(new StudioField("INSTRUCTIONS", new StudioInputBackground(text)));
             return box;
         },
         {520, 240}},
        {"symbols",
         [] {
             auto* box = new QWidget;
             auto* grid = new QGridLayout(box);
             int i = 0;
             for (const QString& name : Symbols::names())
                 grid->addWidget(new SymbolView(name, StudioPalette::ink2, 20), i / 8, i % 8), ++i;
             return box;
         },
         {320, 160}},
    };
}

// Samples every second pixel in both directions and counts the distinct ARGB values. A file that
// fails to load yields a null image with zero size, so the loops never run and the count is 0.
int colourCount(const QString& file)
{
    const QImage image(file);
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 2)
        for (int x = 0; x < image.width(); x += 2)
            colours.insert(image.pixel(x, y));
    return colours.size();
}

class KitGalleryTest : public WidgetTest {};

TEST_F(KitGalleryTest, EveryControlIsShotDarkAndLight)
{
    // Shots go to the given folder when there is one, else to a temporary one for this check.
    TempDir fallback;
    // The fallback folder is always created, but the variable is pointed at it only when unset or
    // empty. The optional lets ScopedEnv exist only in that case, for the rest of the test.
    const bool given = !qEnvironmentVariableIsEmpty("PARLANE_SCREENSHOT_DIR");
    std::optional<ScopedEnv> env;
    if (!given)
        env.emplace("PARLANE_SCREENSHOT_DIR", fallback.path().c_str());
    for (const Exhibit& exhibit : gallery()) {
        SCOPED_TRACE(exhibit.name.toStdString());
        Page page(exhibit.make());
        showAt(&page, exhibit.size);
        const QStringList files = shot(&page, exhibit.name);
        // A failing ASSERT returns from the whole test, so the remaining exhibits are skipped. It
        // also guards the files[0] and files[1] reads below.
        ASSERT_EQ(files.size(), 2);
        EXPECT_TRUE(files[0].endsWith(exhibit.name + "-dark.png"));
        EXPECT_TRUE(files[1].endsWith(exhibit.name + "-light.png"));
        for (const QString& file : files)
            EXPECT_GT(colourCount(file), 1) << file.toStdString();
        // Identical dark and light images would mean the theme change did not affect the control.
        EXPECT_NE(QImage(files[0]), QImage(files[1]));
    }
}

TEST_F(KitGalleryTest, NothingIsWrittenWithoutAFolder)
{
    TempDir cwd;
    // Passing nullptr clears the variable for this test; the test then expects an empty file list
    // and an empty temporary folder.
    ScopedEnv env("PARLANE_SCREENSHOT_DIR", nullptr);
    Page page(new StudioButton("Save"));
    showAt(&page, {120, 60});
    EXPECT_TRUE(shot(&page, "unwritten").isEmpty());
    EXPECT_TRUE(QDir(QString::fromStdString(cwd.path().string())).isEmpty());
}

} // namespace
} // namespace parlane
