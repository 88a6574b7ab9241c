/*
 * Checks the style picker against the roster built from the test context: which entries its menu
 * lists and with which symbols, which entry is ticked, what the label and its tooltip show, and
 * what choosing an entry does. The fixture's picker reports each choice through a callback that
 * appends to `chosen`, and `items()` reads the menu's actions back into text and symbol pairs so a
 * whole menu compares with one equality. The second test gives ids that match nothing and an empty
 * list, then checks that the label still has a size and paints.
 */
#include "dictation/views/StylePickerMenu.h"
#include "model/CustomStyle.h"
#include "model/StyleRoster.h"
#include "kit/StyleSymbol.h"
#include "widgets/WidgetTest.h"
#include "widgets/Widgets.h"

#include <QHelpEvent>
#include <QMenu>
#include <QToolTip>

#include <gtest/gtest.h>

namespace parlane {
namespace {

using namespace parlane::testing;

class StylePickerMenuTest : public WidgetTest {
protected:
    // `chosen` is declared before `picker`, so it is built before the picker's callback can run
    // and is destroyed after the picker.
    StylePickerMenuTest()
        : picker(StudioPalette::panelToken(&PanelColors::text), [this](const StyleID& id) { chosen.push_back(id); })
    {
    }

    struct Item {
        QString text;
        QString symbol;
        friend bool operator==(const Item&, const Item&) = default;
    };
    std::vector<Item> items() const
    {
        std::vector<Item> out;
        for (QAction* action : picker.items()->actions())
            out.push_back({action->text().replace("&&", "&"), action->data().toString()});
        return out;
    }

    std::vector<StyleID> chosen;
    StylePickerMenu picker;
};

TEST_F(StylePickerMenuTest, ListsTheRosterWithTheCurrentStyleTicked)
{
    // A custom style whose name holds markup and an ampersand, to show that both come out
    // literally in the menu, the label and the tooltip.
    context().insert(std::make_shared<CustomStyle>("A1B2", "<i>x</i> & co", platform::TimePoint{}));
    const auto roster = StyleRoster::styles(context());
    picker.setStyles(roster, StyleID("email"));

    std::vector<Item> expected;
    // The expected menu is built from the roster itself: each display name in order, with
    // "checkmark" for the current style and that style's own symbol for every other.
    for (const Style& style : roster)
        expected.push_back({QString::fromStdString(style.displayName),
                            style.id.rawValue == "email" ? "checkmark"
                                                         : QString::fromStdString(styleSymbolName(style.id.rawValue))});
    EXPECT_EQ(items(), expected);
    // The roster holds six styles here, and the custom one is the fifth, with the paragraph sign
    // as its symbol.
    ASSERT_EQ(expected.size(), 6u);
    EXPECT_EQ(expected[4].text, "<i>x</i> & co");
    EXPECT_EQ(expected[4].symbol, "paragraphsign");
    // The label shows the current style's own symbol, "envelope", and not the tick used in the
    // menu.
    EXPECT_EQ(picker.symbolName(), "envelope");
    EXPECT_EQ(tooltipOf(&picker), "Style: Email");

    // The menu is opened and settled for the screenshot, then hidden before an action is
    // triggered.
    picker.items()->popup(QPoint(0, 0));
    settle();
    shot(picker.items(), "menu");
    picker.items()->hide();

    // A choice runs the action with the Style's id; the picker itself keeps showing what it was given.
    picker.items()->actions()[4]->trigger();
    EXPECT_EQ(chosen, std::vector<StyleID>{StyleID("A1B2")});
    EXPECT_EQ(picker.current(), StyleID("email"));

    // The custom Style as current: its name is shown as typed, in the help text too.
    picker.setStyles(roster, StyleID("A1B2"));
    EXPECT_EQ(tooltipOf(&picker), "Style: <i>x</i> & co");
    showAt(&picker, picker.sizeHint());
    // A real tooltip event makes the widget show its tooltip. The shown text must carry the name
    // HTML-escaped, so its markup appears as typed instead of being rendered.
    QHelpEvent help(QEvent::ToolTip, QPoint(2, 2), picker.mapToGlobal(QPoint(2, 2)));
    QCoreApplication::sendEvent(&picker, &help);
    EXPECT_TRUE(QToolTip::text().contains("&lt;i&gt;x&lt;/i&gt; &amp; co")) << QToolTip::text().toStdString();
    QToolTip::hideText();
}

TEST_F(StylePickerMenuTest, CurrentIdsAndListsThatMatchNothing)
{
    struct Case {
        const char* name;
        bool emptyList;
        const char* current;
        QString symbol;
        QString tooltip;
    };
    // "gone" and "Magic" match no id, because ids compare with case, so the symbol falls back to
    // the paragraph sign. With an empty list the symbol still follows the id ("envelope"). In
    // every case the tooltip names Magic.
    const Case cases[] = {
        {"a gone id", false, "gone", "paragraphsign", "Style: Magic"},
        {"a case that differs", false, "Magic", "paragraphsign", "Style: Magic"},
        {"an empty list", true, "email", "envelope", "Style: Magic"},
        {"the default", false, "magic", "wand.and.sparkles", "Style: Magic"},
    };
    const auto roster = StyleRoster::styles(context());
    for (const Case& c : cases) {
        // One picker serves every case, so each setStyles call must fully replace the previous
        // list and current id.
        picker.setStyles(c.emptyList ? std::vector<Style>{} : roster, StyleID(c.current));
        EXPECT_EQ(picker.symbolName(), c.symbol) << c.name;
        EXPECT_EQ(tooltipOf(&picker), c.tooltip) << c.name;
        EXPECT_EQ(picker.items()->actions().size(), c.emptyList ? 0 : qsizetype(roster.size())) << c.name;
        // Only a listed current Style is ticked.
        int ticks = 0;
        for (const Item& item : items())
            ticks += item.symbol == "checkmark";
        // Only "magic" is both current and listed, so it is the only case with one tick.
        EXPECT_EQ(ticks, c.current == std::string("magic") ? 1 : 0) << c.name;
    }
    // The label still shows with no Styles: the symbol and the chevron take their room and paint.
    picker.setStyles({}, StyleID("email"));
    // With no styles, the hint still leaves room for the symbol and the chevron: 23 by 16.
    EXPECT_EQ(picker.sizeHint(), QSize(23, 16));
    showAt(&picker, picker.sizeHint());
    const QImage image = picker.grab().toImage();
    int inked = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            inked += qAlpha(image.pixel(x, y)) > 0;
    // More than 20 pixels with nonzero alpha shows that something was painted, not only that space
    // was reserved.
    EXPECT_GT(inked, 20);
}

} // namespace
} // namespace parlane
