/*
 * Pins the kit's colour and font tokens and the way a dark or light appearance is chosen and
 * applied. A Swatch paints one token resolved for itself, so the appearance tests can read the
 * colour a widget actually draws. The table tests resolve each token for both appearances and
 * compare hex strings and opacity. The appearance tests show that a forced subtree keeps its own
 * appearance, and that PARLANE_APPEARANCE beats the desktop's answer. They also show that a
 * StudioAppearance made in a test yields when destroyed, and that refresh restyles hover help and
 * repaints shown widgets.
 */
#include "kit/Appearance.h"
#include "kit/StudioFont.h"
#include "kit/StudioPalette.h"
#include "support/TempDir.h"
#include "widgets/WidgetTest.h"
#include "widgets/Widgets.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QToolTip>

#include <gtest/gtest.h>

namespace parlane {
namespace {

using testing::hexOf;
using testing::pixelAt;
using testing::showAt;

// A widget that fills itself with one token.
class Swatch : public QWidget {
public:
    // The token is kept rather than a colour, so every paint resolves it again for the widget's
    // current appearance.
    explicit Swatch(ColorToken token, QWidget* parent = nullptr) : QWidget(parent), token_(token) {}

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), token_.on(this)); }

private:
    ColorToken token_;
};

// One row of the token table: a name for traces and the translucency check, the token, and its
// expected hex in each appearance.
struct TokenRow {
    const char* name;
    ColorToken token;
    const char* dark;
    const char* light;
};

TEST(StudioPaletteTest, EveryTokenHasItsDarkAndLightValue)
{
    const TokenRow rows[] = {
        {"accent", StudioPalette::accent, "#3D8BFF", "#0B62D6"},
        {"onAccent", StudioPalette::onAccent, "#03102A", "#FFFFFF"},
        {"accentText", StudioPalette::accentText, "#8FBAFF", "#0A50B4"},
        {"accentBright", StudioPalette::accentBright, "#6FB0FF", "#2E7BEE"},
        {"accentDeep", StudioPalette::accentDeep, "#2563E6", "#0B4FBF"},
        {"accentMuted", StudioPalette::accentMuted, "#1D3866", "#A9C8F2"},
        {"accentFill", StudioPalette::accentFill, "#10203A", "#D3E3FB"},
        {"accentFillSoft", StudioPalette::accentFillSoft, "#0F1D33", "#DCE9FB"},
        {"accentTint", StudioPalette::accentTint, "#3D8BFF", "#0B62D6"},
        {"accentWash", StudioPalette::accentWash, "#3D8BFF", "#0B62D6"},
        {"surface1", StudioPalette::surface1, "#0A0C0F", "#E8EBF0"},
        {"surface2", StudioPalette::surface2, "#0C0E12", "#EDEFF3"},
        {"surface3", StudioPalette::surface3, "#0D1014", "#F2F4F7"},
        {"surface4", StudioPalette::surface4, "#101216", "#F7F8FA"},
        {"surface5", StudioPalette::surface5, "#12151A", "#FFFFFF"},
        {"surface6", StudioPalette::surface6, "#12161B", "#FBFCFD"},
        {"surface7", StudioPalette::surface7, "#12161C", "#EDF0F4"},
        {"surface8", StudioPalette::surface8, "#14181E", "#F1F3F6"},
        {"surface9", StudioPalette::surface9, "#161A20", "#DCE0E8"},
        {"surface10", StudioPalette::surface10, "#171B21", "#E1E5EC"},
        {"surface11", StudioPalette::surface11, "#191D24", "#E9EDF3"},
        {"surface12", StudioPalette::surface12, "#1B2029", "#EDF0F5"},
        {"surface13", StudioPalette::surface13, "#222836", "#E2E6ED"},
        {"line1", StudioPalette::line1, "#1C2027", "#D4D9E2"},
        {"line2", StudioPalette::line2, "#232935", "#D2D7E0"},
        {"line3", StudioPalette::line3, "#262C37", "#C6CCD6"},
        {"line4", StudioPalette::line4, "#383B44", "#B9BFCB"},
        {"ink1", StudioPalette::ink1, "#FFFFFF", "#0A0C0F"},
        {"ink2", StudioPalette::ink2, "#E6E9EF", "#1B2029"},
        {"ink3", StudioPalette::ink3, "#8B95A6", "#5A6474"},
        {"ink4", StudioPalette::ink4, "#6F7683", "#6A7280"},
        {"ink5", StudioPalette::ink5, "#6D7788", "#5F6875"},
        {"ink6", StudioPalette::ink6, "#5F6979", "#7C8593"},
        {"ink7", StudioPalette::ink7, "#55606F", "#78818E"},
        {"success", StudioPalette::success, "#35C46B", "#137038"},
        {"warning", StudioPalette::warning, "#E8A33D", "#8A5104"},
        {"danger", StudioPalette::danger, "#E5484D", "#B92126"},
    };
    // Adding or dropping a token row without updating this count fails here.
    ASSERT_EQ(std::size(rows), 37u);
    for (const TokenRow& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(hexOf(row.token.resolve(Appearance::dark)), row.dark);
        EXPECT_EQ(hexOf(row.token.resolve(Appearance::light)), row.light);
        // accentTint and accentWash give the same hex as accent in both appearances but carry less
        // than full opacity. They skip the opacity check and are checked on their own below.
        const bool translucent =
            std::string_view(row.name) == "accentTint" || std::string_view(row.name) == "accentWash";
        if (!translucent) {
            EXPECT_EQ(row.token.resolve(Appearance::dark).alphaF(), 1.0);
            EXPECT_EQ(row.token.resolve(Appearance::light).alphaF(), 1.0);
        }
    }
    // The tolerance allows for alpha being rounded when stored. Both translucent tokens are more
    // opaque in dark than in light.
    EXPECT_NEAR(StudioPalette::accentTint.resolve(Appearance::dark).alphaF(), 0.20, 0.003);
    EXPECT_NEAR(StudioPalette::accentTint.resolve(Appearance::light).alphaF(), 0.12, 0.003);
    EXPECT_NEAR(StudioPalette::accentWash.resolve(Appearance::dark).alphaF(), 0.13, 0.003);
    EXPECT_NEAR(StudioPalette::accentWash.resolve(Appearance::light).alphaF(), 0.08, 0.003);
}

TEST(StudioPaletteTest, PanelSetsAreFixedColours)
{
    // The identity checks at the end show that panel(appearance) returns these same objects, not
    // copies.
    const PanelColors& dark = StudioPalette::panelDark();
    const PanelColors& light = StudioPalette::panelLight();
    // Several values match token values: the dark background is surface2's dark value and the
    // borders are line3's. Even so, the panel sets are plain colours checked by hex.
    EXPECT_EQ(hexOf(dark.background), "#0C0E12");
    EXPECT_EQ(hexOf(dark.border), "#262C37");
    EXPECT_EQ(hexOf(dark.divider), "#262C37");
    EXPECT_EQ(hexOf(dark.waveform), "#3D8BFF");
    EXPECT_EQ(hexOf(dark.text), "#E6E9EF");
    EXPECT_EQ(hexOf(dark.warning), "#E8A33D");
    EXPECT_EQ(hexOf(light.background), "#F7F8FA");
    EXPECT_EQ(hexOf(light.border), "#C6CCD6");
    EXPECT_EQ(hexOf(light.divider), "#C6CCD6");
    EXPECT_EQ(hexOf(light.waveform), "#2563E6");
    EXPECT_EQ(hexOf(light.text), "#1B2029");
    // The light warning here is not the warning token's light value, #8A5104.
    EXPECT_EQ(hexOf(light.warning), "#9A5B05");
    EXPECT_EQ(&StudioPalette::panel(Appearance::dark), &dark);
    EXPECT_EQ(&StudioPalette::panel(Appearance::light), &light);
}

TEST(StudioFontTest, TokensAreDejaVuAtTheirPixelSizes)
{
    const QFont regular = StudioFont::system12.font();
    // family() reports what was requested and QFontInfo reports what was matched. The second check
    // fails unless DejaVu Sans is actually available.
    EXPECT_EQ(regular.family(), "DejaVu Sans");
    EXPECT_EQ(QFontInfo(regular).family(), "DejaVu Sans");
    EXPECT_EQ(StudioFont::mono10_5.font().family(), "DejaVu Sans Mono");
    EXPECT_EQ(StudioFont::semibold12_5.font().weight(), QFont::DemiBold);
    EXPECT_EQ(StudioFont::medium12_5.font().weight(), QFont::Medium);
    // Pixel sizes, fractions kept.
    EXPECT_NEAR(QFontInfo(StudioFont::system13.font()).pixelSize(), 13, 0.5);
    // A ratio keeps the halves. If 9.5 became 10 or 9, the ratio would move off 9.5 / 10.5 ≈
    // 0.905.
    EXPECT_DOUBLE_EQ(StudioFont::mono9_5.font().pointSizeF() / StudioFont::mono10_5.font().pointSizeF(), 9.5 / 10.5);
}

class AppearanceTest : public testing::WidgetTest {};

TEST_F(AppearanceTest, ForcedSubtreesDrawTheirOwnValuesSideBySide)
{
    QWidget window;
    auto* row = new QHBoxLayout(&window);
    auto* dark = new Swatch(StudioPalette::accent);
    auto* light = new Swatch(StudioPalette::accent);
    row->addWidget(dark);
    row->addWidget(light);
    // Each swatch is forced to its own appearance regardless of the application's, so accent's two
    // values draw side by side in one window.
    StudioAppearance::force(dark, Appearance::dark);
    StudioAppearance::force(light, Appearance::light);
    showAt(&window, {200, 80});
    // These are accent's dark and light values from the token table.
    EXPECT_EQ(hexOf(pixelAt(dark, dark->rect().center())), "#3D8BFF");
    EXPECT_EQ(hexOf(pixelAt(light, light->rect().center())), "#0B62D6");
    // A child of a forced widget follows it.
    auto* inner = new Swatch(StudioPalette::accent, dark);
    inner->setGeometry(0, 0, 10, 10);
    inner->show();
    EXPECT_EQ(StudioAppearance::of(inner), Appearance::dark);
}

TEST_F(AppearanceTest, EnvironmentWinsAndNonsenseIsIgnored)
{
    // desktop is what the desktop hook reports, nullopt meaning no answer. expected is what
    // application() must return.
    struct Case {
        const char* env;
        std::optional<Appearance> desktop;
        Appearance expected;
    };
    // A recognised variable value wins over the desktop. purple, empty and unset fall back to the
    // desktop's dark. With no desktop answer either, the light test palette decides.
    const Case cases[] = {
        {"dark", Appearance::light, Appearance::dark},
        {"light", Appearance::dark, Appearance::light},
        {"purple", Appearance::dark, Appearance::dark},
        {"", Appearance::dark, Appearance::dark},
        {nullptr, Appearance::dark, Appearance::dark},
        {"purple", std::nullopt, Appearance::light}, // nothing known (the test palette is light)
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.env ? c.env : "(unset)");
        // Both the variable and the desktop hook are made inside the loop body, so each case gets
        // its own. The lambda copies c.desktop, so the hook answers with this case's value.
        testing::ScopedEnv env("PARLANE_APPEARANCE", c.env);
        const StudioAppearance desktop([d = c.desktop] { return d; });
        EXPECT_EQ(StudioAppearance::application(), c.expected);
    }
}

// A test's own desktop lives inside the fixture's and gives way to it when it goes, hover help included.
TEST_F(AppearanceTest, AnAppearanceMadeInsideAnotherGivesWayWhenItGoes)
{
    // With the variable cleared, only the desktop hook and the palette decide.
    testing::ScopedEnv env("PARLANE_APPEARANCE", nullptr);
    {
        const StudioAppearance darkDesktop([] { return std::optional<Appearance>(Appearance::dark); });
        EXPECT_EQ(StudioAppearance::application(), Appearance::dark);
        EXPECT_EQ(QToolTip::palette().color(QPalette::ToolTipBase), StudioPalette::surface5.resolve(Appearance::dark));
    }
    EXPECT_EQ(StudioAppearance::application(), Appearance::light); // no preference; the test palette is light
    EXPECT_EQ(QToolTip::palette().color(QPalette::ToolTipBase), StudioPalette::surface5.resolve(Appearance::light));
}

TEST_F(AppearanceTest, ADarkApplicationPaletteCountsAsDark)
{
    testing::ScopedEnv env("PARLANE_APPEARANCE", nullptr);
    // Only the application palette's Window colour is darkened here, with no variable and no
    // desktop hook made. That alone must make application() report dark.
    const QPalette before = QApplication::palette();
    QPalette dark = before;
    dark.setColor(QPalette::Window, QColor(0x20, 0x20, 0x24));
    QApplication::setPalette(dark);
    // The check runs after a settle, giving the palette change a turn of the loop to arrive.
    testing::settle();
    EXPECT_EQ(StudioAppearance::application(), Appearance::dark);
    // The original palette is restored and settled, so the check after it sees light again.
    QApplication::setPalette(before);
    testing::settle();
    EXPECT_EQ(StudioAppearance::application(), Appearance::light);
}

TEST_F(AppearanceTest, HoverHelpTakesTheKitsColoursOfTheApplicationsAppearance)
{
    // Each pass sets the variable and calls refresh before reading the hover-help palette. Its
    // base and text follow surface5 and ink2 for that appearance.
    for (const Appearance appearance : {Appearance::dark, Appearance::light}) {
        testing::ScopedEnv env("PARLANE_APPEARANCE", appearance == Appearance::dark ? "dark" : "light");
        StudioAppearance::refresh();
        EXPECT_EQ(QToolTip::palette().color(QPalette::ToolTipBase), StudioPalette::surface5.resolve(appearance));
        EXPECT_EQ(QToolTip::palette().color(QPalette::ToolTipText), StudioPalette::ink2.resolve(appearance));
    }
}

TEST_F(AppearanceTest, ChangingTheApplicationsAppearanceRepaintsShownWidgets)
{
    // surface5 is #FFFFFF in light and #12151A in dark, so the swatch's pixel shows which
    // appearance it drew with.
    Swatch swatch(StudioPalette::surface5);
    showAt(&swatch, {40, 40});
    {
        testing::ScopedEnv env("PARLANE_APPEARANCE", "light");
        StudioAppearance::refresh();
        EXPECT_EQ(hexOf(pixelAt(&swatch, {20, 20})), "#FFFFFF");
    }
    int paints = 0;
    // The filter counts paint events and returns false, so painting still happens. It shows the
    // swatch was repainted in place.
    struct Counter : QObject {
        int* paints;
        explicit Counter(int* p) : paints(p) {}
        bool eventFilter(QObject*, QEvent* e) override
        {
            if (e->type() == QEvent::Paint)
                ++*paints;
            return false;
        }
    } counter(&paints);
    swatch.installEventFilter(&counter);
    testing::ScopedEnv env("PARLANE_APPEARANCE", "dark");
    StudioAppearance::refresh();
    testing::settle();
    EXPECT_GE(paints, 1); // repainted in place, not rebuilt
    // The same widget now shows surface5's dark value.
    EXPECT_EQ(hexOf(pixelAt(&swatch, {20, 20})), "#12151A");
    swatch.removeEventFilter(&counter);
    // Clears the variable and refreshes, so the application's appearance is no longer pinned to
    // dark when the test ends.
    testing::ScopedEnv unset("PARLANE_APPEARANCE", nullptr);
    StudioAppearance::refresh();
}

} // namespace
} // namespace parlane
