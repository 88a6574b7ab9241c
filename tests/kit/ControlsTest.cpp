/*
 * Widget tests for the kit's controls. Each test builds a small window, lays it out and shows it
 * with showAt so the widgets have real geometry, then drives them by hovering, clicking, key
 * presses or program calls. It then checks what was painted (grabs and pixel samples against
 * light-appearance palette colours), sizes and fonts, and what assistive technology reads through
 * accessibleOf and an AccessibleEventLog. Table-driven tests wrap each row in SCOPED_TRACE so a
 * failure names its case. While a WidgetTest fixture exists, animation durations are scaled to
 * zero, and the last tests check that and opt back into real durations.
 */
#include "platform/log/LogCapture.h"
#include "kit/CapsuleProgress.h"
#include "kit/Dimming.h"
#include "kit/Hairline.h"
#include "kit/InputStyle.h"
#include "kit/KitAccessible.h"
#include "kit/KitAnimation.h"
#include "kit/KeyCap.h"
#include "kit/KitText.h"
#include "kit/ListSearchField.h"
#include "kit/MetaText.h"
#include "kit/PromptLineEdit.h"
#include "kit/SegmentedPicker.h"
#include "kit/StudioBadge.h"
#include "kit/StudioButton.h"
#include "kit/StudioField.h"
#include "kit/StudioGroup.h"
#include "kit/StudioGroupRow.h"
#include "kit/StudioInputBackground.h"
#include "kit/StudioMenuButton.h"
#include "kit/StudioNote.h"
#include "kit/StudioSwitch.h"
#include "kit/StyleSymbol.h"
#include "kit/Symbols.h"
#include "widgets/AccessibleTree.h"
#include "widgets/AccessibleWalk.h"
#include "widgets/WidgetTest.h"
#include "widgets/Widgets.h"

#include <QComboBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QScrollBar>
#include <QTest>
#include <QVariantAnimation>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string_view>
#include <vector>

namespace parlane {
namespace {

using namespace parlane::testing;

// Fixture adding a face sampler. faceOf reads the grabbed pixel at x=3, mid-height, past the
// outline column at x=0 that PlainButtonIsTheBareTitle probes separately. It returns the colour as
// an uppercased #RRGGBB string so it compares as text with lightHexOf.
class StudioControlsTest : public WidgetTest {
protected:
    // The button's face at an interior point, in the light appearance.
    static QString faceOf(StudioButton* button) { return pixelAt(button, {3, button->height() / 2}).name().toUpper(); }
};

TEST_F(StudioControlsTest, ButtonFaceFollowsTheStateTable)
{
    QWidget window;
    // Forcing the light appearance is what lets every face below be compared with lightHexOf
    // values.
    StudioAppearance::force(&window, Appearance::light);
    auto* layout = new QHBoxLayout(&window);
    // Prominent and destructive together: the expected face is the accent, so prominence decides
    // the colour when both flags are set.
    auto* both = new StudioButton("Both");
    both->setProminent(true);
    both->setDestructive(true);
    auto* plain = new StudioButton("Plain");
    auto* destructive = new StudioButton("Delete");
    destructive->setDestructive(true);
    for (auto* b : {both, plain, destructive})
        layout->addWidget(b);
    // Faces can only be sampled once the window is shown and laid out.
    showAt(&window, {400, 60});

    EXPECT_EQ(faceOf(both), lightHexOf(StudioPalette::accent));
    EXPECT_EQ(both->font().weight(), QFont::DemiBold);
    // Prominent enabled: the pointer changes nothing.
    const QImage before = both->grab().toImage();
    hover(both);
    EXPECT_EQ(both->grab().toImage(), before);

    // A plain button rests on surface12, shows surface13 under the pointer and returns to
    // surface12 when the pointer leaves.
    EXPECT_EQ(faceOf(plain), lightHexOf(StudioPalette::surface12));
    hover(plain);
    EXPECT_EQ(faceOf(plain), lightHexOf(StudioPalette::surface13));
    unhover(plain);
    EXPECT_EQ(faceOf(plain), lightHexOf(StudioPalette::surface12));

    // Hovered, then switched off: no hover fill.
    hover(destructive);
    destructive->setDisabledState(true);
    // Let pending work run before the hover flag and the face are read, so the disabling has taken
    // effect.
    testing::settle();
    EXPECT_FALSE(destructive->isHovering());
    // A disabled destructive button shows the same surface12 face as a plain one at rest.
    EXPECT_EQ(faceOf(destructive), lightHexOf(StudioPalette::surface12));

    // Disabled, the prominent button loses its accent face but keeps the DemiBold weight, while an
    // ordinary button stays Normal either way.
    both->setDisabledState(true);
    EXPECT_EQ(faceOf(both), lightHexOf(StudioPalette::surface12));
    EXPECT_EQ(both->font().weight(), QFont::DemiBold);
    EXPECT_EQ(plain->font().weight(), QFont::Normal);
    shot(&window, "buttons");
}

TEST_F(StudioControlsTest, PlainButtonIsTheBareTitle)
{
    QWidget window;
    StudioAppearance::force(&window, Appearance::light);
    // A filled window background gives the grab a definite ground colour to compare the plain
    // button's pixels against.
    window.setAutoFillBackground(true);
    auto* layout = new QHBoxLayout(&window);
    layout->setSpacing(12);
    auto* bordered = new StudioButton("Skip for now");
    auto* plain = new StudioButton("Skip for now");
    plain->setPlain(true);
    layout->addWidget(bordered);
    layout->addWidget(plain);
    showAt(&window, {400, 60});

    EXPECT_EQ(plain->sizeHint(), bordered->sizeHint()) << "the same hit area, only the chrome goes";
    // The window between the two buttons is the ground both faces are checked against.
    const QImage image = window.grab().toImage();
    // The layout spacing is 12, so 4 px left of the plain button lands in the gap between the two
    // buttons, on bare window background.
    const QPoint ground = plain->geometry().topLeft() + QPoint(-4, plain->height() / 2);
    auto at = [&](StudioButton* b, QPoint p) { return image.pixelColor(b->geometry().topLeft() + p); };
    const int mid = plain->height() / 2;
    // Three probes: x=0 is the outline column, x=3 the face, and (width/2, 1) the top edge. The
    // plain button must match the ground at all three, and the bordered one must differ.
    for (QPoint p : {QPoint(0, mid), QPoint(3, mid), QPoint(plain->width() / 2, 1)}) {
        EXPECT_EQ(at(plain, p), image.pixelColor(ground)) << "no outline or fill at " << p.x() << "," << p.y();
        EXPECT_NE(at(bordered, p), image.pixelColor(ground)) << "the bordered button has both";
    }
    // After hovering, a fresh grab is sampled at the face point and compared with the ground from
    // the earlier grab.
    hover(plain);
    EXPECT_EQ(window.grab().toImage().pixelColor(plain->geometry().topLeft() + QPoint(3, mid)),
              image.pixelColor(ground))
        << "the pointer brings no fill";
    shot(&window, "plain-button");
}

TEST_F(StudioControlsTest, DisabledButtonsRunNothing)
{
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    int runs = 0;
    // Each button's action increments runs, so the count shows exactly which clicks reached an
    // action.
    auto* off = new StudioButton("Off", [&] { ++runs; });
    off->setDisabledState(true);
    auto* parent = new QWidget;
    auto* inner = new StudioButton(
        "Inner", [&] { ++runs; }, parent);
    new QVBoxLayout(parent);
    parent->layout()->addWidget(inner);
    auto* on = new StudioButton("On", [&] { ++runs; });
    layout->addWidget(off);
    layout->addWidget(parent);
    layout->addWidget(on);
    showAt(&window, {200, 150});
    // Disabling the parent after showing disables inner through its ancestor only; its own
    // disabled state is never set.
    parent->setEnabled(false);
    click(off);
    click(inner);
    // Neither kind of disabled button runs its action: one set directly, one disabled by an
    // ancestor.
    EXPECT_EQ(runs, 0);
    // The enabled button running once shows that the click helper reaches buttons, so the zero
    // above means something.
    click(on);
    EXPECT_EQ(runs, 1);
}

TEST_F(StudioControlsTest, ContentColumnsAreCappedAtTheLeadingEdge)
{
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* group = new StudioGroup("Group");
    group->addContent(new StudioGroupRow("Row", std::nullopt, nullptr));
    auto* field = new StudioField("LABEL", new QLineEdit);
    auto* note = new StudioNote("A note.");
    layout->addWidget(group);
    layout->addWidget(field);
    layout->addWidget(note);
    layout->addStretch();
    // At 1000 px the window is much wider than the cap, so the content boxes must stop short of
    // the right side.
    showAt(&window, {1000, 400});
    // The group's box, the field's box and the note's label each have width 680 and x=0. With the
    // 1000 px window the remaining 320 px stay free on the right rather than being shared out on
    // both sides.
    for (QWidget* box : {group->box(), field->box(), static_cast<QWidget*>(note->label())}) {
        EXPECT_EQ(box->width(), 680);
        EXPECT_EQ(box->x(), 0);
    }
}

TEST_F(StudioControlsTest, GroupRowsKeepTheirPaddingAndWrapLongDetails)
{
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* bare = new StudioGroupRow("Title only", std::nullopt, nullptr);
    const QString longDetail = QString("A detail that goes on and on ").repeated(8).trimmed();
    auto* wrapped = new StudioGroupRow("Title", longDetail, nullptr);
    auto* shortRow = new StudioGroupRow("Title", QString("Short."), nullptr);
    layout->addWidget(bare);
    layout->addWidget(shortRow);
    layout->addWidget(wrapped);
    layout->addStretch();
    // The 360 px width forces the eight-times-repeated detail onto several lines.
    showAt(&window, {360, 400});
    // With no detail, the title sits 11 px from the top and the row is 11 + title height + 11
    // tall, so the padding is equal above and below. A nullopt detail creates no detail label at
    // all.
    EXPECT_EQ(bare->titleText()->y(), 11);
    EXPECT_EQ(bare->height(), 11 + bare->titleText()->height() + 11);
    EXPECT_EQ(bare->detailText(), nullptr);
    // The long detail must add clearly more than the short one, more than 10 px, which a second
    // wrapped line gives.
    EXPECT_GT(wrapped->height(), shortRow->height() + 10);
    // The detail label gets at least the height it asks for at its own width, so no wrapped line
    // is clipped.
    EXPECT_GE(wrapped->detailText()->height(), wrapped->detailText()->heightForWidth(wrapped->detailText()->width()));
}

TEST_F(StudioControlsTest, AGroupRowNamesItsControlByItsTitleAndDescribesItByItsDetail)
{
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* plain = new StudioSwitch;
    auto* bare = new StudioSwitch;
    auto* named = new StudioSwitch;
    named->setAccessibleName("Own name");
    auto* button = new StudioButton("Check now");
    struct Case {
        QWidget* control;
        QString title;
        std::optional<QString> detail;
        QString name;
        QString description;
    };
    // Four rows. A plain switch takes the title as name and the detail as description. With
    // nullopt detail the description is empty. A control with its own accessible name keeps it but
    // still takes the detail. A button keeps its own title as name.
    const std::vector<Case> cases = {
        {plain, "Whole words only", QString::fromUtf8("Don’t rewrite “hippodrome” into “repodrome”"),
         "Whole words only", QString::fromUtf8("Don’t rewrite “hippodrome” into “repodrome”")},
        {bare, "Launch at login", std::nullopt, "Launch at login", ""},
        {named, "Title", QString("Detail"), "Own name", "Detail"},
        {button, QString::fromUtf8("Check for updates…"), QString("Ask now."), "Check now", "Ask now."},
    };
    std::vector<StudioGroupRow*> rows;
    for (const Case& c : cases) {
        rows.push_back(new StudioGroupRow(c.title, c.detail, c.control));
        layout->addWidget(rows.back());
    }
    showAt(&window, {420, 300});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title.toStdString());
        // Names are read back after showing, through the same interface a screen reader queries.
        const AccessibleNode node = accessibleOf(c.control);
        EXPECT_EQ(node.name, c.name);
        EXPECT_EQ(node.description, c.description);
    }
    // The switch is exposed as a checkbox, and clicking it flips the checked state that interface
    // reports.
    EXPECT_EQ(accessibleOf(plain).role, QAccessible::CheckBox);
    EXPECT_FALSE(accessibleOf(plain).iface->state().checked);
    plain->click();
    EXPECT_TRUE(accessibleOf(plain).iface->state().checked);
    EXPECT_EQ(accessibleOf(button).role, QAccessible::Button);

    // The name and the description follow the row's texts.
    rows[0]->titleText()->setText("Whole words");
    rows[0]->detailText()->setText("Only whole words");
    EXPECT_EQ(accessibleOf(plain).name, "Whole words");
    EXPECT_EQ(accessibleOf(plain).description, "Only whole words");
    // unnamedControls lists controls left without a name. On failure the whole accessible tree is
    // printed to show which.
    EXPECT_TRUE(unnamedControls(&window).empty()) << accessibleTreeText(&window).toStdString();
}

TEST_F(StudioControlsTest, AFieldsCaptionNamesItsOneInputAndThePromptIsNoName)
{
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* hears = new PromptLineEdit("holster");
    // The line edit sits inside an input background, yet the field's caption still reaches it as
    // the input's name.
    auto* hearsField = new StudioField("WHAT IT HEARS", new StudioInputBackground(hears));
    layout->addWidget(hearsField);
    // Content of several controls names its own: the caption names none of them.
    auto* pair = new QWidget;
    auto* first = new QLineEdit(pair);
    auto* second = new QLineEdit(pair);
    new QHBoxLayout(pair);
    pair->layout()->addWidget(first);
    pair->layout()->addWidget(second);
    layout->addWidget(new StudioField("PAIR", pair));
    auto* search = new ListSearchField(QString::fromUtf8("Search transcripts…"), "Search transcripts");
    layout->addWidget(search);
    showAt(&window, {420, 300});

    const AccessibleNode field = accessibleOf(hears);
    EXPECT_EQ(field.role, QAccessible::EditableText);
    // The caption "WHAT IT HEARS" is spoken in sentence case. The placeholder "holster" becomes
    // neither name nor description.
    EXPECT_EQ(field.name, "What it hears");
    EXPECT_EQ(field.description, "") << "the prompt is no description";
    EXPECT_EQ(accessibleOf(first).name, "");
    EXPECT_EQ(accessibleOf(second).name, "");
    // A search field is named by its second argument, not by the prompt it shows.
    EXPECT_EQ(accessibleOf(search->field()).name, "Search transcripts");
    EXPECT_EQ(accessibleOf(search->field()).description, "");
    // Changing the caption's text renames the input straight away, with no rebuild of the field.
    hearsField->label()->setText("WHAT YOU SAY");
    EXPECT_EQ(accessibleOf(hears).name, "What you say");

    // The walk finds the two nameless fields, and a field named only by its prompt.
    auto* prompted = new QLineEdit(&window);
    prompted->setPlaceholderText("Style name");
    // prompted is given an accessible name equal to its placeholder. The walk is still expected to
    // report it, so a name that only repeats the prompt counts as none.
    prompted->setAccessibleName("Style name");
    prompted->show();
    // Known objects are reported by short labels. Anything else appears by its tree path, so an
    // unexpected unnamed control is identifiable in the failure output.
    const std::map<const QObject*, QString> known{{first, "first"}, {second, "second"}, {prompted, "prompted"}};
    QStringList found;
    for (const AccessibleNode& node : unnamedControls(&window))
        found << (known.contains(node.iface->object()) ? known.at(node.iface->object()) : node.path);
    // The order matches the walk's order: the pair's two inputs, then the field added to the
    // window last.
    EXPECT_EQ(found, QStringList({"first", "second", "prompted"}));
}

// A choice of one is a radio group to assistive technology: each segment a radio button named by its label, only
// the chosen one checked, and a choice made by the pointer, the keys or the program tells the newly chosen one.
TEST_F(StudioControlsTest, APickersSegmentsAreRadioButtonsCheckedOnlyWhenChosen)
{
    QWidget window;
    auto* picker = new SegmentedPicker({"Original", "Polished", "Diff"});
    // Choosing index 1 before showing and before the signal is connected sets the starting state
    // the "at first" row checks.
    picker->setCurrent(1);
    (new QVBoxLayout(&window))->addWidget(picker);
    showAt(&window, {300, 80});
    // The window must be active for the key press on a focused segment to be delivered.
    activate(&window);
    AccessibleEventLog log;
    QList<int> picked;
    // picked records every emission of the signal from here on. The final check uses it to tell
    // user choices from program ones.
    QObject::connect(picker, &SegmentedPicker::picked, [&picked](int index) { picked << index; });

    struct Choice {
        const char* how;
        std::function<void()> choose;
        int chosen;
    };
    // Four rows: "at first" changes nothing, a click chooses segment 0, Right from focused segment
    // 0 chooses 1, and setCurrent(2) is a program choice.
    const std::vector<Choice> choices = {
        {"at first", [] {}, 1},
        {"a click", [&] { click(picker->segment(0)); }, 0},
        {"Right on the focused segment",
         [&] {
             picker->segment(0)->setFocus(Qt::TabFocusReason);
             QTest::keyClick(picker->segment(0), Qt::Key_Right);
         },
         1},
        {"the program", [&] { picker->setCurrent(2); }, 2},
    };
    for (const Choice& c : choices) {
        SCOPED_TRACE(c.how);
        // Clearing per row keeps the previous row's events from satisfying this row's check.
        log.clear();
        c.choose();
        EXPECT_EQ(picker->current(), c.chosen);
        const QStringList labels{"Original", "Polished", "Diff"};
        for (int i = 0; i < picker->count(); ++i) {
            const AccessibleNode node = accessibleOf(picker->segment(i));
            EXPECT_EQ(node.role, QAccessible::RadioButton) << i;
            EXPECT_EQ(node.name, labels[i]);
            EXPECT_TRUE(node.iface->state().checkable);
            EXPECT_EQ(node.iface->state().checked, i == c.chosen) << i;
        }
        // "at first" changed nothing after the log was cleared, so no event is expected from it.
        if (std::string_view(c.how) == "at first")
            continue;
        bool told = false;
        // Any one StateChanged event on the newly chosen segment that reports checked is enough.
        for (const AccessibleEventLog::Entry& entry : log.of(QAccessible::StateChanged, picker->segment(c.chosen)))
            told = told || entry.changed.checked;
        EXPECT_TRUE(told) << "the newly chosen segment tells it is checked";
    }
    // Only the click (0) and the Right key (1) emit picked. Neither setCurrent call does, the
    // early one because it ran before the connection.
    EXPECT_EQ(picked, (QList<int>{0, 1})) << "only the user's choices";
}

// Orca 43 says a combo box's label and not its value, so a captioned combo box's label (and name) is its caption and
// its value, following both with an event; its role stays, and an empty one is named by its caption alone.
TEST_F(StudioControlsTest, ACaptionedComboBoxSaysItsValueAfterItsCaption)
{
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* engine = new QComboBox;
    auto* field = new StudioField("ENGINE", engine);
    layout->addWidget(field);
    auto* empty = new QComboBox;
    layout->addWidget(new StudioField("VOICE", empty));
    showAt(&window, {320, 160});
    // Reads the combo box's Label relation. Exactly one label is expected, and anything else
    // yields "(none)" so the mismatch shows in the failure.
    const auto label = [](QComboBox* combo) {
        const auto labels = accessibleOf(combo).iface->relations(QAccessible::Label);
        return labels.size() == 1 ? labels.front().first->text(QAccessible::Name) : QStringLiteral("(none)");
    };
    // With no items, the label is the sentence-cased caption alone, with nothing appended.
    EXPECT_EQ(label(empty), "Voice");
    EXPECT_EQ(accessibleOf(empty).role, QAccessible::ComboBox);

    AccessibleEventLog log;
    struct Step {
        const char* what;
        std::function<void()> change;
        QString said;
    };
    // Each step changes either the value or the caption and expects "Caption, value". Filling an
    // empty box makes the first item current, which gives "Engine, App default".
    const std::vector<Step> steps = {
        {"filled", [&] { engine->addItems({"App default", QString::fromUtf8("Apple Intelligence — doesn't run here")}); },
         "Engine, App default"},
        {"another value", [&] { engine->setCurrentIndex(1); },
         QString::fromUtf8("Engine, Apple Intelligence — doesn't run here")},
        {"another caption", [&] { field->label()->setText("POLISH ENGINE"); },
         QString::fromUtf8("Polish engine, Apple Intelligence — doesn't run here")},
        {"a value with an ampersand", [&] { engine->setItemText(1, "Q&A"); }, "Polish engine, Q&A"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        log.clear();
        step.change();
        // The Label relation's text and the widget's accessible name must agree after every step.
        EXPECT_EQ(label(engine), step.said);
        EXPECT_EQ(engine->accessibleName(), step.said);
        // Exactly one NameChanged per step: a step that fired none, or several, would fail here.
        EXPECT_EQ(log.of(QAccessible::NameChanged, engine).size(), 1u) << "the name change is told once";
    }
    EXPECT_EQ(accessibleOf(engine).role, QAccessible::ComboBox);
    EXPECT_TRUE(unnamedControls(&window).empty()) << accessibleTreeText(&window).toStdString();
}

TEST(KitAccessibleTest, CaptionsAreSpokenInSentenceCaseAndSentencesJoin)
{
    // All-capital captions become sentence case. Text already in mixed case, digits and the empty
    // string come back unchanged.
    const std::pair<QString, QString> captions[] = {
        {"WHAT IT HEARS", "What it hears"},
        {"INSTRUCTIONS TO THE MODEL", "Instructions to the model"},
        {"Whole words only", "Whole words only"},
        {"iPhone", "iPhone"},
        {"42", "42"},
        {"", ""},
    };
    for (const auto& [caption, spoken] : captions)
        EXPECT_EQ(KitAccessible::spoken(caption), spoken) << caption.toStdString();
    // Empty entries are dropped, surrounding spaces trimmed, a period added only where no final
    // punctuation exists ("?" and "." are kept), and sentences are joined by one space. An empty
    // list gives an empty string.
    EXPECT_EQ(KitAccessible::sentences({"Works anywhere", "", "  Another one is taken.  ", "Why?"}),
              "Works anywhere. Another one is taken. Why?");
    EXPECT_EQ(KitAccessible::sentences({}), "");
}

TEST_F(StudioControlsTest, APaintedTextAnswersForTheWordOrSentenceAtItsEnd)
{
    // A screen reader asks what word lies at the caret; at the end of the text Qt 6.4's own answer never returned.
    KitText text("WORDS THIS WEEK", StudioFont::semibold13_5, StudioPalette::ink2);
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&text);
    ASSERT_NE(accessible, nullptr);
    QAccessibleTextInterface* read = accessible->textInterface();
    ASSERT_NE(read, nullptr);
    struct Case {
        int offset;
        QAccessible::TextBoundaryType boundary;
        QString said;
        int start, end;
    };
    // The text is 15 characters long. At offset 15 (the end), and at -1, which asks for the same
    // end, a word query gives "WEEK" spanning 11..15. A character query at the end gives "" with
    // -1..-1. A word at offset 0 includes its trailing space, "WORDS " spanning 0..6.
    const Case cases[] = {
        {15, QAccessible::WordBoundary, "WEEK", 11, 15},
        {-1, QAccessible::WordBoundary, "WEEK", 11, 15},
        {15, QAccessible::SentenceBoundary, "WORDS THIS WEEK", 0, 15},
        {-1, QAccessible::SentenceBoundary, "WORDS THIS WEEK", 0, 15},
        {15, QAccessible::CharBoundary, "", -1, -1},
        {14, QAccessible::WordBoundary, "WEEK", 11, 15},
        {0, QAccessible::WordBoundary, "WORDS ", 0, 6},
        {3, QAccessible::SentenceBoundary, "WORDS THIS WEEK", 0, 15},
        {15, QAccessible::LineBoundary, "WORDS THIS WEEK", 0, 15},
    };
    for (const Case& c : cases) {
        // Preset to -9 so a call that leaves start or end unset shows up as a mismatch.
        int start = -9;
        int end = -9;
        EXPECT_EQ(read->textAtOffset(c.offset, c.boundary, &start, &end), c.said) << c.offset << " " << c.boundary;
        EXPECT_EQ(start, c.start) << c.offset << " " << c.boundary;
        EXPECT_EQ(end, c.end) << c.offset << " " << c.boundary;
    }
    // Emptied text: a word query at offset 0 must return an empty string. Only the text is
    // checked, not the offsets.
    text.setText("");
    int start = -9;
    int end = -9;
    EXPECT_EQ(read->textAtOffset(0, QAccessible::WordBoundary, &start, &end), "");
}

TEST_F(StudioControlsTest, APromptIsPaintedAsQtPaintsAPlaceholder)
{
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* qt = new QLineEdit;
    qt->setPlaceholderText(QString::fromUtf8("One line — what you reach for this style for."));
    auto* ours = new PromptLineEdit(qt->placeholderText());
    for (QLineEdit* field : {qt, static_cast<QLineEdit*>(ours)}) {
        // Both fields get the same font, colour and fixed size, so any difference in the grabs
        // comes from how the prompt is painted.
        styleInput(field, StudioFont::system12, StudioPalette::ink2);
        // The 180 px width is narrower than the long prompt, so elision is part of what the grabs
        // compare.
        field->setFixedSize(180, 24);
        // Neither shows a caret.
        field->setFocusPolicy(Qt::NoFocus);
        layout->addWidget(field);
    }
    showAt(&window, {240, 100});
    // Grabs are compared pixel for pixel against the standard line edit's placeholder rendering.
    const QImage prompt = ours->grab().toImage();
    EXPECT_EQ(prompt, qt->grab().toImage()) << "the same place, colour and elision";
    qt->setText("Notes");
    ours->setText("Notes");
    EXPECT_EQ(ours->grab().toImage(), qt->grab().toImage()) << "a text hides it";
    // Once text is set, the prompt's image no longer appears.
    EXPECT_NE(ours->grab().toImage(), prompt);
}

TEST_F(StudioControlsTest, MenuButtonShowsItsWholeTitleInANarrowContainer)
{
    QWidget window;
    auto* layout = new QHBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* menu = new StudioMenuButton("Export every polished take as a file");
    layout->addWidget(menu);
    // The window may be at most 120 px wide, narrower than the title needs.
    window.setMaximumWidth(120);
    showAt(&window, {120, 40});
    const QFontMetrics metrics(menu->font());
    // The button ends up wider than its title's advance, so the full title is shown unelided
    // despite the 120 px container.
    EXPECT_GT(menu->width(), metrics.horizontalAdvance(menu->text()));
    EXPECT_EQ(menu->popupMode(), QToolButton::InstantPopup);
    EXPECT_TRUE(menu->items()->toolTipsVisible());
}

TEST_F(StudioControlsTest, VerticalHairlineIsOnePixelWideAndAsTallAsItsRow)
{
    QWidget window;
    auto* layout = new QHBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* line = new Hairline(Hairline::Axis::vertical, StudioPalette::line1);
    layout->addWidget(new StudioNote("left"));
    layout->addWidget(line);
    layout->addWidget(new StudioNote("right"));
    // The window is 90 px tall with zero margins, so the full row height is 90.
    showAt(&window, {300, 90});
    // The hairline takes exactly one pixel across and stretches to the row's full height.
    EXPECT_EQ(line->width(), 1);
    EXPECT_EQ(line->height(), 90);
}

TEST_F(StudioControlsTest, TextsArePlain)
{
    const QString markup = "<b>x</b>";
    MetaText meta(markup, StudioFont::mono10_5, StudioPalette::ink4, 0.6);
    StudioNote note(markup);
    StudioBadge badge(markup);
    KeyCap cap(markup);
    // Each widget must show "<b>x</b>" literally, markup characters included.
    for (QWidget* w : std::initializer_list<QWidget*>{&meta, &note, &badge, &cap}) {
        // Each is widened to at least 200x20 so elision cannot hide part of the text.
        w->resize(w->sizeHint().expandedTo({200, 20}));
        EXPECT_TRUE(visibleTexts(w).contains(markup));
    }
    // Eight characters wide, not one bold x.
    EXPECT_GT(meta.sizeHint().width(), QFontMetrics(meta.font()).horizontalAdvance("<b>x</b") - 1);
    // The tolerance of 1/64 px allows for rounding in the stored spacing. The type must be
    // absolute pixels, not a percentage.
    EXPECT_NEAR(meta.font().letterSpacing(), 0.6, 1.0 / 64);
    EXPECT_EQ(meta.font().letterSpacingType(), QFont::AbsoluteSpacing);
}

TEST(StyleSymbolTest, IdsMapExactly)
{
    // The five known ids map to their symbols. Any other id falls back to "paragraphsign",
    // including a different letter case, a long generated id and the empty string.
    const std::pair<const char*, const char*> cases[] = {
        {"magic", "wand.and.sparkles"},
        {"verbatim", "text.quote"},
        {"plain", "text.alignleft"},
        {"email", "envelope"},
        {"message", "bubble.left"},
        {"Magic", "paragraphsign"},
        {"8E0C5A4B-36F4-4C2B-9D0E-3C1A2B4D5E6F", "paragraphsign"},
        {"", "paragraphsign"},
    };
    for (const auto& [id, symbol] : cases)
        EXPECT_EQ(styleSymbolName(id), symbol) << id;
}

TEST_F(StudioControlsTest, EveryNamedSymbolDrawsAndAnUnknownOneDrawsNothing)
{
    const QStringList names = {"list.bullet",
                               "paragraphsign",
                               "cube",
                               "character.book.closed",
                               "gearshape",
                               "command",
                               "text.book.closed",
                               "wand.and.sparkles",
                               "text.quote",
                               "text.alignleft",
                               "envelope",
                               "bubble.left",
                               "checkmark",
                               "chevron.down",
                               "plus",
                               "magnifyingglass",
                               "mic",
                               "mic.fill",
                               "stop.fill",
                               "waveform",
                               "keyboard",
                               "hourglass",
                               "sparkles",
                               "arrowtriangle.up.fill",
                               "arrow.right",
                               "arrow.triangle.swap",
                               "lock",
                               "xmark.circle",
                               "checkmark.circle.fill",
                               "exclamationmark.circle",
                               "exclamationmark.triangle",
                               "exclamationmark.triangle.fill"};
    // Each name is drawn black at 16 px. More than 4 pixels above half opacity means something was
    // drawn. Fewer than all 256 means it is not a filled square.
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        const QImage image = Symbols::image(name, Qt::black, 16);
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(image.size(), QSize(16, 16));
        int inked = 0;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
                inked += image.pixelColor(x, y).alpha() > 128;
        EXPECT_GT(inked, 4);
        EXPECT_LT(inked, 16 * 16);
    }
    // The log capture counts records from here.
    platform::LogCapture log;
    // An unknown symbol gives a null image. It is asked for twice but expected to log only once.
    EXPECT_TRUE(Symbols::image("no.such.symbol", Qt::black, 16).isNull());
    EXPECT_TRUE(Symbols::image("no.such.symbol", Qt::black, 16).isNull());
    EXPECT_EQ(log.records().size(), 1u);
    // A path-like name is not accepted as a symbol name.
    EXPECT_FALSE(Symbols::exists("../icons/plus"));
}

TEST_F(StudioControlsTest, SymbolsTakeTheirColourAndWeight)
{
    // The plus's arms cross at the centre of the 24 px image, so pixel (12, 12) is ink and must
    // carry the requested red and green exactly.
    const QImage red = Symbols::image("plus", QColor(0xE5, 0x48, 0x4D), 24);
    const QColor centre = red.pixelColor(12, 12);
    EXPECT_EQ(centre.red(), 0xE5);
    EXPECT_EQ(centre.green(), 0x48);
    const auto ink = [](const QImage& image) {
        int n = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                n += image.pixelColor(x, y).alpha() > 64;
        return n;
    };
    // Counting pixels above alpha 64, the bold plus must cover more than the light one.
    EXPECT_GT(ink(Symbols::image("plus", Qt::black, 24, SymbolWeight::bold)),
              ink(Symbols::image("plus", Qt::black, 24, SymbolWeight::light)));
}

} // namespace
} // namespace parlane

namespace parlane {
namespace {

TEST_F(StudioControlsTest, DimmingAndAnimationsAreReadableAndInstantInTests)
{
    QWidget host;
    auto* button = new StudioButton("Save", &host);
    // A widget never dimmed reads 1.0.
    EXPECT_EQ(dimmingOf(button), 1.0);
    Dimming::set(button, 0.55);
    EXPECT_DOUBLE_EQ(dimmingOf(button), 0.55);
    Dimming::set(button, 1.0);
    EXPECT_EQ(dimmingOf(button), 1.0);
    // Dimming back to 1.0 leaves no graphics effect on the widget, not just one at full opacity.
    EXPECT_EQ(button->graphicsEffect(), nullptr);

    QScrollBar bar(Qt::Vertical);
    bar.setRange(0, 1000);
    // The scroll lands at 640 with no waiting because the fixture's duration scale is zero.
    KitAnimation::scrollTo(&bar, 640);
    EXPECT_EQ(bar.value(), 640); // no wait: the harness sets durations to zero
}

// A fixture's instant animations end with it: the next test runs at the program's pace.
TEST(KitAnimationTest, AFixturesInstantPaceEndsWithTheFixture)
{
    {
        // A local fixture only for its constructor and destructor. TestBody must be overridden
        // before the fixture can be instantiated.
        struct Fixture : WidgetTest {
            void TestBody() override {}
        } fixture;
        // The scale is zero while the fixture lives and back to 1 once it is destroyed at the end
        // of the block.
        EXPECT_EQ(KitAnimation::durationScale(), 0);
    }
    EXPECT_EQ(KitAnimation::durationScale(), 1);
}

// A bar whose amount is unknown sweeps only while it shows: a hidden page's bar wakes no one.
TEST(CapsuleProgressTest, SweepsOnlyWhileShownAndIndeterminate)
{
    // Real durations: with the harness's instant ones the segment stands still.
    const KitAnimation realDurations(1);
    QWidget host;
    auto* bar = new CapsuleProgress(&host);
    bar->setIndeterminate(true);
    const auto running = [&] {
        // The sweep is found as the bar's QVariantAnimation child. No child, or one not running,
        // counts as not sweeping.
        const auto* sweep = bar->findChild<QVariantAnimation*>();
        return sweep && sweep->state() == QAbstractAnimation::Running;
    };
    EXPECT_FALSE(running()) << "a bar never shown does not sweep";
    host.show();
    EXPECT_TRUE(running());
    host.hide();
    EXPECT_FALSE(running()) << "a hidden page's bar wakes no one";
    host.show();
    EXPECT_TRUE(running());
    // Switching to a known amount stops the sweep even while the bar is shown.
    bar->setIndeterminate(false);
    EXPECT_FALSE(running());
}

// A bar behind another window of ours (a download on the Models screen under the onboarding sheet) keeps its steps
// to itself: a reader says each as a bare percentage wherever the user is in the application, between the sheet's
// rows. Asked, it reads its value; its own window active again, its steps are told again.
TEST_F(StudioControlsTest, ABarBehindAnotherWindowOfOursTellsNoSteps)
{
    QWidget window;
    auto* bar = new CapsuleProgress(&window);
    bar->setFixedWidth(200);
    showAt(&window, {300, 100});
    QDialog sheet(&window);
    // A window-modal sheet over the bar's window. Activating it leaves the bar's window inactive.
    sheet.setWindowModality(Qt::WindowModal);
    showAt(&sheet, {200, 100});
    activate(&sheet);
    AccessibleEventLog log;
    bar->setFraction(0.4);
    // While the sheet is active, no ValueChanged event of any kind is logged.
    EXPECT_TRUE(log.of(QAccessible::ValueChanged).empty());
    // The value interface still answers: a fraction of 0.4 reads as 40.
    EXPECT_EQ(QAccessible::queryAccessibleInterface(bar)->valueInterface()->currentValue().toInt(), 40);
    sheet.hide();
    activate(&window);
    bar->setFraction(0.6);
    // Once the bar's own window is active again, exactly one ValueChanged is logged for the bar,
    // and its text for 0.6 is "60".
    const auto told = log.of(QAccessible::ValueChanged, bar);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told.front().told, "60");
}

} // namespace
} // namespace parlane
