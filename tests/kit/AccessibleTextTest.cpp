#include "kit/DetailPane.h"
#include "kit/KitText.h"
#include "kit/LineEditAccessible.h"
#include "kit/PlainTextArea.h"
#include "kit/PromptLineEdit.h"
#include "platform/accessibility_bus/TextAtOffset.h"
#include "support/EndsOnItsOwn.h"
#include "widgets/AccessibleTree.h"
#include "widgets/WidgetTest.h"
#include "widgets/Widgets.h"

#include <QAccessible>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

namespace parlane {
namespace {

using namespace parlane::testing;

class AccessibleTextTest : public WidgetTest {};

// What a text interface answers to "which item lies before, at or after this offset".
struct Item {
    QString said;
    int start;
    int end;
    bool operator==(const Item&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Item& item)
{
    return out << '"' << item.said.toStdString() << "\" (" << item.start << ", " << item.end << ')';
}

// No item: nothing said, wherever the empty answer is put.
const Item none{"", -1, -1};

bool answers(const Item& said, const Item& expected)
{
    if (expected == none)
        return said.said.isEmpty() && said.start == said.end;
    return said == expected;
}

const char* nameOf(QAccessible::TextBoundaryType boundary)
{
    switch (boundary) {
    case QAccessible::CharBoundary: return "character";
    case QAccessible::WordBoundary: return "word";
    case QAccessible::SentenceBoundary: return "sentence";
    case QAccessible::ParagraphBoundary: return "paragraph";
    case QAccessible::LineBoundary: return "line";
    case QAccessible::NoBoundary: return "whole text";
    }
    return "?";
}

const char* nameOf(platform::TextBoundary boundary)
{
    using platform::TextBoundary;
    switch (boundary) {
    case TextBoundary::character: return "AT-SPI character";
    case TextBoundary::wordStart: return "AT-SPI word start";
    case TextBoundary::wordEnd: return "AT-SPI word end";
    case TextBoundary::sentenceStart: return "AT-SPI sentence start";
    case TextBoundary::sentenceEnd: return "AT-SPI sentence end";
    case TextBoundary::lineStart: return "AT-SPI line start";
    case TextBoundary::lineEnd: return "AT-SPI line end";
    case TextBoundary::paragraph: return "AT-SPI paragraph";
    }
    return "?";
}

enum class Which { before, at, after };

// Asked as the toolkit's bridge asks a text (Qt's boundary), or as the bus relay does (AT-SPI's).
using Boundary = std::variant<QAccessible::TextBoundaryType, platform::TextBoundary>;

struct Question {
    std::string what;
    QAccessibleTextInterface* read;
    Which which;
    int offset;
    Boundary boundary;
};

std::ostream& operator<<(std::ostream& out, const Question& q)
{
    const char* which = q.which == Which::before ? "before" : q.which == Which::at ? "at" : "after";
    std::visit([&out](auto boundary) { out << "the " << nameOf(boundary); }, q.boundary);
    return out << ' ' << which << ' ' << q.offset << " of " << q.what;
}

Item askedOf(const Question& q)
{
    Item item{{}, -9, -9};
    if (const auto* atSpi = std::get_if<platform::TextBoundary>(&q.boundary)) {
        const platform::TextItem which[] = {platform::TextItem::before, platform::TextItem::at,
                                            platform::TextItem::after};
        item.said = platform::textItem(*q.read, which[int(q.which)], q.offset, *atSpi, &item.start, &item.end);
        return item;
    }
    const auto ask = q.which == Which::before ? &QAccessibleTextInterface::textBeforeOffset
        : q.which == Which::at                ? &QAccessibleTextInterface::textAtOffset
                                              : &QAccessibleTextInterface::textAfterOffset;
    item.said = (q.read->*ask)(q.offset, std::get<QAccessible::TextBoundaryType>(q.boundary), &item.start, &item.end);
    return item;
}

// The answers, asked as the bus bridge asks them (AT-SPI's word start and word end both as Qt's word, and so on) but
// on a thread of their own while this one waits, so that a question that never comes back fails the test (naming it)
// instead of holding it.
std::optional<std::vector<Item>> answersTo(const std::vector<Question>& questions)
{
    auto asked = std::make_shared<std::atomic<std::size_t>>(0);
    auto answers = endsOnItsOwn([questions, asked] {
        std::vector<Item> items;
        for (const Question& q : questions) {
            items.push_back(askedOf(q));
            ++*asked;
        }
        return items;
    });
    if (!answers)
        ADD_FAILURE() << "no answer to " << questions[*asked];
    return answers;
}

QAccessibleTextInterface* textOf(QWidget* widget)
{
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
    return accessible ? accessible->textInterface() : nullptr;
}

// The item before, at and after one offset of a text.
struct Around {
    Boundary boundary;
    int offset;
    Item before;
    Item at;
    Item after;
};

void expectRead(const std::vector<std::pair<std::string, QWidget*>>& texts, const std::vector<Around>& table)
{
    std::vector<Question> questions;
    std::vector<Item> expected;
    for (const auto& [what, widget] : texts) {
        QAccessibleTextInterface* read = textOf(widget);
        ASSERT_NE(read, nullptr) << what;
        for (const Around& row : table)
            for (const auto& [which, item] : {std::pair(Which::before, row.before), std::pair(Which::at, row.at),
                                              std::pair(Which::after, row.after)}) {
                questions.push_back({what, read, which, row.offset, row.boundary});
                expected.push_back(item);
            }
    }
    const auto said = answersTo(questions);
    ASSERT_TRUE(said);
    for (std::size_t i = 0; i < questions.size(); ++i)
        EXPECT_TRUE(answers((*said)[i], expected[i])) << questions[i] << ": " << (*said)[i] << ", not " << expected[i];
}

// A text area of `mode` saying `text` (as one run where it reads its runs), added to `layout`.
PlainTextArea* addArea(QVBoxLayout* layout, PlainTextArea::Mode mode, const QString& text)
{
    auto* made = new PlainTextArea(mode, StudioFont::system13, StudioPalette::ink2, 4);
    if (mode == PlainTextArea::Mode::selectableReadingRuns)
        made->setRuns({{text}});
    else
        made->setText(text);
    layout->addWidget(made);
    return made;
}

// A screen reader moving word by word asks for the word at the caret by AT-SPI's word start: a word runs from its
// start to the next word's start, the spaces and marks after it with it (the stretch before the first word is one
// of its own, the last word runs to the end), and a sentence likewise. Qt's own answer took "Call" and then " " as
// words, and Orca said nothing or one letter on each Ctrl+Right; at either end of a text it never answered at all.
TEST_F(AccessibleTextTest, EveryTextIsReadByWordsAndSentencesAsAtSpiStartsThem)
{
    const QString line = "Call the plumber.  Then, the   bank";
    const QString lines = "Buy milk, eggs.\nCall Anna  now\n\nThanks!";
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* name = new PromptLineEdit("Style name");
    auto* qtField = new QLineEdit;
    auto* painted = new KitText(line, StudioFont::system13, StudioPalette::ink2);
    const auto area = [layout](PlainTextArea::Mode mode, const QString& text) { return addArea(layout, mode, text); };
    name->setText(line);
    qtField->setText(line);
    for (QWidget* widget :
         {static_cast<QWidget*>(name), static_cast<QWidget*>(qtField), static_cast<QWidget*>(painted)})
        layout->addWidget(widget);
    auto* words = area(PlainTextArea::Mode::selectable, line);
    auto* typed = area(PlainTextArea::Mode::editable, line);
    auto* marked = area(PlainTextArea::Mode::selectableReadingRuns, line);
    auto* paragraphs = area(PlainTextArea::Mode::selectable, lines);
    auto* typedParagraphs = area(PlainTextArea::Mode::editable, lines);
    auto* markedParagraphs = area(PlainTextArea::Mode::selectableReadingRuns, lines);
    // The word diff: what its runs mean is read round them.
    auto* diff =
        new PlainTextArea(PlainTextArea::Mode::selectableReadingRuns, StudioFont::system13, StudioPalette::ink2, 4);
    diff->setRuns({{"Call "},
                   {"teh", StudioPalette::danger, true, "removed, ", ", end removed"},
                   {" "},
                   {"the", StudioPalette::success, false, "added, ", ", end added"},
                   {" plumber."}});
    layout->addWidget(diff);
    showAt(&window, {640, 700});

    const QString whole = line;
    expectRead(
        {{"a kit field", name},
         {"a line edit of Qt's", qtField},
         {"a painted text", painted},
         {"a take's words", words},
         {"an editable area", typed},
         {"a text read with its runs' marks", marked}},
        {
            {QAccessible::WordBoundary, 0, none, {"Call ", 0, 5}, {"the ", 5, 9}},
            {QAccessible::WordBoundary, 4, none, {"Call ", 0, 5}, {"the ", 5, 9}},
            {QAccessible::WordBoundary, 16, {"the ", 5, 9}, {"plumber.  ", 9, 19}, {"Then, ", 19, 25}},
            {QAccessible::WordBoundary, 17, {"the ", 5, 9}, {"plumber.  ", 9, 19}, {"Then, ", 19, 25}},
            {QAccessible::WordBoundary, 29, {"Then, ", 19, 25}, {"the   ", 25, 31}, {"bank", 31, 35}},
            {QAccessible::WordBoundary, 33, {"the   ", 25, 31}, {"bank", 31, 35}, none},
            {QAccessible::WordBoundary, 35, {"the   ", 25, 31}, {"bank", 31, 35}, none},
            {QAccessible::WordBoundary, -1, {"the   ", 25, 31}, {"bank", 31, 35}, none},
            {QAccessible::WordBoundary, 36, none, none, none},
            {QAccessible::SentenceBoundary, 0, none, {"Call the plumber.  ", 0, 19}, {"Then, the   bank", 19, 35}},
            {QAccessible::SentenceBoundary, 17, none, {"Call the plumber.  ", 0, 19}, {"Then, the   bank", 19, 35}},
            {QAccessible::SentenceBoundary, 35, {"Call the plumber.  ", 0, 19}, {"Then, the   bank", 19, 35}, none},
            {QAccessible::SentenceBoundary, -1, {"Call the plumber.  ", 0, 19}, {"Then, the   bank", 19, 35}, none},
            {QAccessible::CharBoundary, 0, none, {"C", 0, 1}, {"a", 1, 2}},
            {QAccessible::CharBoundary, 4, {"l", 3, 4}, {" ", 4, 5}, {"t", 5, 6}},
            {QAccessible::CharBoundary, 35, {"k", 34, 35}, none, none},
            {QAccessible::LineBoundary, 0, none, {whole, 0, 35}, none},
            {QAccessible::LineBoundary, 35, none, {whole, 0, 35}, none},
        });
    // A line runs to the next line's start, its break with it.
    expectRead(
        {{"a take's words of lines", paragraphs},
         {"lines typed", typedParagraphs},
         {"lines read with their runs' marks", markedParagraphs}},
        {
            {QAccessible::WordBoundary, 14, {"milk, ", 4, 10}, {"eggs.\n", 10, 16}, {"Call ", 16, 21}},
            {QAccessible::WordBoundary, 15, {"milk, ", 4, 10}, {"eggs.\n", 10, 16}, {"Call ", 16, 21}},
            {QAccessible::WordBoundary, 31, {"Anna  ", 21, 27}, {"now\n\n", 27, 32}, {"Thanks!", 32, 39}},
            {QAccessible::WordBoundary, 39, {"now\n\n", 27, 32}, {"Thanks!", 32, 39}, none},
            {QAccessible::SentenceBoundary,
             20,
             {"Buy milk, eggs.\n", 0, 16},
             {"Call Anna  now\n", 16, 31},
             {"\n", 31, 32}},
            {QAccessible::SentenceBoundary, 39, {"\n", 31, 32}, {"Thanks!", 32, 39}, none},
            {QAccessible::LineBoundary, 3, none, {"Buy milk, eggs.\n", 0, 16}, {"Call Anna  now\n", 16, 31}},
            {QAccessible::LineBoundary, 20, {"Buy milk, eggs.\n", 0, 16}, {"Call Anna  now\n", 16, 31}, {"\n", 31, 32}},
            {QAccessible::LineBoundary, 31, {"Call Anna  now\n", 16, 31}, {"\n", 31, 32}, {"Thanks!", 32, 39}},
            {QAccessible::LineBoundary, 39, {"\n", 31, 32}, {"Thanks!", 32, 39}, none},
        });
    // Read: "Call removed, teh, end removed added, the, end added plumber."
    expectRead({{"the word diff", diff}},
               {
                   {QAccessible::WordBoundary, 0, none, {"Call ", 0, 5}, {"removed, ", 5, 14}},
                   {QAccessible::WordBoundary, 5, {"Call ", 0, 5}, {"removed, ", 5, 14}, {"teh, ", 14, 19}},
                   {QAccessible::WordBoundary, 16, {"removed, ", 5, 14}, {"teh, ", 14, 19}, {"end ", 19, 23}},
                   {QAccessible::WordBoundary, 17, {"removed, ", 5, 14}, {"teh, ", 14, 19}, {"end ", 19, 23}},
                   {QAccessible::WordBoundary, 40, {"added, ", 31, 38}, {"the, ", 38, 43}, {"end ", 43, 47}},
                   {QAccessible::WordBoundary, 61, {"added ", 47, 53}, {"plumber.", 53, 61}, none},
               });
}

// AT-SPI's end forms, which the bus relay asks for a reader (Qt's bridge folds them into the start forms): a word runs
// from one word's end to the next one's end, the spaces and marks before it with it (what follows the last word is
// an item of its own, the first word runs from the text's start), a sentence likewise, and a line from the break
// before it to its end, as the text lays out its lines. Asked through the start form, " the" came back as "the ".
TEST_F(AccessibleTextTest, EveryTextIsReadByWordsSentencesAndLinesAsAtSpiEndsThem)
{
    using platform::TextBoundary;
    const QString line = "Call the plumber.  Then, the   bank";
    const QString lines = "Buy milk, eggs.\nCall Anna  now\n\nThanks!";
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    const auto field = [layout](const QString& text, QLineEdit::EchoMode echo) {
        auto* made = new PromptLineEdit("Style name");
        made->setText(text);
        made->setEchoMode(echo);
        layout->addWidget(made);
        return made;
    };
    const auto area = [layout](PlainTextArea::Mode mode, const QString& text) { return addArea(layout, mode, text); };
    auto* painted = new KitText(line, StudioFont::system13, StudioPalette::ink2);
    layout->addWidget(painted);
    const std::vector<std::pair<std::string, QWidget*>> ofLine = {
        {"a kit field", field(line, QLineEdit::Normal)},
        {"a painted text", painted},
        {"a take's words", area(PlainTextArea::Mode::selectable, line)},
        {"an editable area", area(PlainTextArea::Mode::editable, line)},
        {"a text read with its runs' marks", area(PlainTextArea::Mode::selectableReadingRuns, line)}};
    const std::vector<std::pair<std::string, QWidget*>> ofLines = {
        {"a take's words of lines", area(PlainTextArea::Mode::selectable, lines)},
        {"lines typed", area(PlainTextArea::Mode::editable, lines)},
        {"lines read with their runs' marks", area(PlainTextArea::Mode::selectableReadingRuns, lines)}};
    const std::vector<std::pair<std::string, QWidget*>> ofNothing = {
        {"an empty field", field("", QLineEdit::Normal)}, {"a password field", field(line, QLineEdit::Password)}};
    showAt(&window, {640, 700});

    expectRead(ofLine, {
                           {TextBoundary::wordEnd, 0, none, {"Call", 0, 4}, {" the", 4, 8}},
                           {TextBoundary::wordEnd, 4, {"Call", 0, 4}, {" the", 4, 8}, {" plumber", 8, 16}},
                           {TextBoundary::wordEnd, 16, {" plumber", 8, 16}, {".  Then", 16, 23}, {", the", 23, 28}},
                           {TextBoundary::wordEnd, 29, {", the", 23, 28}, {"   bank", 28, 35}, none},
                           {TextBoundary::wordEnd, 35, {", the", 23, 28}, {"   bank", 28, 35}, none},
                           {TextBoundary::wordEnd, -1, {", the", 23, 28}, {"   bank", 28, 35}, none},
                           {TextBoundary::wordEnd, 36, none, none, none},
                           {TextBoundary::sentenceEnd, 0, none, {"Call the plumber.", 0, 17}, {"  Then, the   bank", 17, 35}},
                           {TextBoundary::sentenceEnd, 17, {"Call the plumber.", 0, 17}, {"  Then, the   bank", 17, 35}, none},
                           {TextBoundary::sentenceEnd, 35, {"Call the plumber.", 0, 17}, {"  Then, the   bank", 17, 35}, none},
                           {TextBoundary::lineEnd, 0, none, {line, 0, 35}, none},
                           {TextBoundary::lineEnd, 35, none, {line, 0, 35}, none},
                           // The start forms and the rest, as the relay asks them for a granularity.
                           {TextBoundary::wordStart, 4, none, {"Call ", 0, 5}, {"the ", 5, 9}},
                           {TextBoundary::sentenceStart, 17, none, {"Call the plumber.  ", 0, 19}, {"Then, the   bank", 19, 35}},
                           {TextBoundary::character, 4, {"l", 3, 4}, {" ", 4, 5}, {"t", 5, 6}},
                           {TextBoundary::lineStart, 35, none, {line, 0, 35}, none},
                       });
    expectRead(ofLines,
               {
                   {TextBoundary::wordEnd, 14, {", eggs", 8, 14}, {".\nCall", 14, 20}, {" Anna", 20, 25}},
                   {TextBoundary::wordEnd, 31, {"  now", 25, 30}, {"\n\nThanks", 30, 38}, {"!", 38, 39}},
                   {TextBoundary::wordEnd, 39, {"\n\nThanks", 30, 38}, {"!", 38, 39}, none},
                   {TextBoundary::sentenceEnd, 20, {"Buy milk, eggs.", 0, 15}, {"\nCall Anna  now", 15, 30}, {"\n\nThanks!", 30, 39}},
                   {TextBoundary::lineEnd, 3, none, {"Buy milk, eggs.", 0, 15}, {"\nCall Anna  now", 15, 30}},
                   {TextBoundary::lineEnd, 15, {"Buy milk, eggs.", 0, 15}, {"\nCall Anna  now", 15, 30}, {"\n", 30, 31}},
                   {TextBoundary::lineEnd, 31, {"\n", 30, 31}, {"\nThanks!", 31, 39}, none},
                   {TextBoundary::lineEnd, 39, {"\n", 30, 31}, {"\nThanks!", 31, 39}, none},
                   {TextBoundary::paragraph, 20, {"Buy milk, eggs.\n", 0, 16}, {"Call Anna  now\n", 16, 31}, {"\n", 31, 32}},
               });
    // Nothing to read: the answer is empty, from -1 to -1.
    expectRead(ofNothing, {
                              {TextBoundary::wordEnd, 0, none, none, none},
                              {TextBoundary::sentenceEnd, 0, none, none, none},
                              {TextBoundary::lineEnd, 0, none, none, none},
                          });
}

TEST_F(AccessibleTextTest, AFieldReadsItsWordsFromTheCaretAndAroundMarks)
{
    // -2 stands for the caret; what stands before a text's first word is an item of its own, and a password field
    // reads nothing.
    struct Case {
        QString text;
        int caret;
        int offset;
        QAccessible::TextBoundaryType boundary;
        Item said;
        bool password = false;
    };
    const Case cases[] = {
        {"Then the bank", 13, -2, QAccessible::WordBoundary, {"bank", 9, 13}},
        {"Then the bank", 6, -2, QAccessible::WordBoundary, {"the ", 5, 9}},
        {"Then the bank", 13, -2, QAccessible::SentenceBoundary, {"Then the bank", 0, 13}},
        {"Then the bank.", 14, 14, QAccessible::WordBoundary, {"bank.", 9, 14}},
        {"“Hi,” she said", 0, 0, QAccessible::WordBoundary, {"“", 0, 1}},
        {"“Hi,” she said", 0, 1, QAccessible::WordBoundary, {"Hi,” ", 1, 6}},
        {"“Hi,” she said", 0, 0, QAccessible::SentenceBoundary, {"“Hi,” she said", 0, 14}},
        {"—", 0, 0, QAccessible::WordBoundary, {"—", 0, 1}},
        {"—", 0, 1, QAccessible::WordBoundary, {"—", 0, 1}},
        {"   ", 0, 1, QAccessible::WordBoundary, {"   ", 0, 3}},
        {"", 0, 0, QAccessible::WordBoundary, none},
        {"", 0, -1, QAccessible::SentenceBoundary, none},
        {"secret words", 3, 3, QAccessible::WordBoundary, {"", -1, -1}, true},
    };
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    std::vector<Question> questions;
    for (const Case& c : cases) {
        auto* field = new PromptLineEdit("Style name");
        field->setText(c.text);
        field->setCursorPosition(c.caret);
        if (c.password)
            field->setEchoMode(QLineEdit::Password);
        layout->addWidget(field);
        questions.push_back({'"' + c.text.toStdString() + "\" (caret at " + std::to_string(c.caret) + ')',
                             textOf(field), Which::at, c.offset, c.boundary});
        ASSERT_NE(questions.back().read, nullptr);
    }
    showAt(&window, {300, 600});
    const auto said = answersTo(questions);
    ASSERT_TRUE(said);
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ((*said)[i], cases[i].said) << questions[i];
}

// Everything `accessible`, a line edit's interface, says, one line per answer, places from the field's corner. Words
// and sentences are ours on purpose (EveryTextIsReadByWordsAndSentencesAsAtSpiStartsThem): Qt's take a word without
// its space, and never answer at either end of some texts.
QStringList everythingSaid(QAccessibleInterface* accessible)
{
    QStringList said;
    // Only one of two fields alike has the focus: that state is checked against the field.
    QAccessible::State state = accessible->state();
    const auto* field = static_cast<QWidget*>(accessible->object());
    said << QString("focus as the field's %1").arg(state.focused == field->hasFocus());
    state.focused = false;
    said << QString("role %1").arg(accessible->role())
         << "state " + QByteArray(reinterpret_cast<const char*>(&state), sizeof state).toHex();
    for (QAccessible::Text t :
         {QAccessible::Name, QAccessible::Description, QAccessible::Value, QAccessible::Help, QAccessible::Accelerator})
        said << QString("text %1: %2").arg(t).arg(accessible->text(t));
    for (const auto& [other, relation] : accessible->relations())
        said << QString("relation %1 to %2").arg(int(relation)).arg(other->text(QAccessible::Name));
    said << "children " + QString::number(accessible->childCount());
    if (QAccessibleActionInterface* act = accessible->actionInterface())
        said << "actions " + act->actionNames().join(", ");
    QAccessibleTextInterface* read = accessible->textInterface();
    const int count = read->characterCount();
    int start = 0;
    int end = 0;
    read->selection(0, &start, &end);
    said << QString("count %1 caret %2 selections %3 selection %4-%5 text %6")
                .arg(count)
                .arg(read->cursorPosition())
                .arg(read->selectionCount())
                .arg(start)
                .arg(end)
                .arg(read->text(0, count));
    // The attribute run is ours on purpose (AFieldsWordsAreOneAttributeRun); its text is not.
    said << QString("part %1").arg(read->text(2, 5));
    for (QAccessible::TextBoundaryType boundary : {QAccessible::CharBoundary, QAccessible::ParagraphBoundary,
                                                   QAccessible::LineBoundary, QAccessible::NoBoundary}) {
        for (int offset = -2; offset <= count + 1; ++offset) {
            const auto item = [&](const char* which, auto ask) {
                int s = -9;
                int e = -9;
                const QString text = (read->*ask)(offset, boundary, &s, &e);
                said << QString("%1 %2 %3: %4 %5-%6").arg(which, nameOf(boundary)).arg(offset).arg(text).arg(s).arg(e);
            };
            item("before", &QAccessibleTextInterface::textBeforeOffset);
            item("after", &QAccessibleTextInterface::textAfterOffset);
            item("at", &QAccessibleTextInterface::textAtOffset);
        }
    }
    const QPoint corner = field->mapToGlobal(QPoint());
    for (int offset = -1; offset <= count; ++offset) {
        const QRect place = read->characterRect(offset);
        if (place.isNull()) {
            said << QString("character %1 nowhere").arg(offset);
            continue;
        }
        const QRect local = place.translated(-corner);
        said << QString("character %1 at %2,%3 %4x%5 read back as %6")
                    .arg(offset)
                    .arg(local.x())
                    .arg(local.y())
                    .arg(local.width())
                    .arg(local.height())
                    .arg(read->offsetAtPoint(place.center()));
    }
    for (int x = -5; x < 400; x += 15)
        said << QString("point %1 read as %2").arg(x).arg(read->offsetAtPoint(corner + QPoint(x, 5)));
    return said;
}

// Orca 43 joins the attribute runs of a line to find where its words lie: a field or a painted text, which has no
// attributes, answers one run over all its characters, not Qt's empty run at each (read "te" for "teh").
TEST_F(AccessibleTextTest, AFieldsWordsAreOneAttributeRun)
{
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* field = new PromptLineEdit("What it hears");
    field->setText("teh");
    auto* painted = new KitText("teh", StudioFont::system13, StudioPalette::ink2);
    layout->addWidget(field);
    layout->addWidget(painted);
    showAt(&window, {300, 100});
    struct Case {
        int offset;
        int start;
        int end;
    };
    const Case cases[] = {{0, 0, 3}, {1, 0, 3}, {2, 0, 3}, {3, 3, 3}, {-1, 0, 0}, {7, 3, 3}};
    for (QWidget* widget : {static_cast<QWidget*>(field), static_cast<QWidget*>(painted)})
        for (const Case& c : cases) {
            int start = -9;
            int end = -9;
            EXPECT_EQ(textOf(widget)->attributes(c.offset, &start, &end), QString());
            EXPECT_EQ(std::pair(start, end), std::pair(c.start, c.end))
                << widget->metaObject()->className() << " at " << c.offset;
        }
    // The runs a reader joins from the line's start cover the whole word.
    int offset = 0;
    int covered = 0;
    while (offset < 3) {
        int start = 0;
        int end = 0;
        textOf(field)->attributes(offset, &start, &end);
        covered = std::max(covered, end);
        offset = std::max(end, offset + 1);
    }
    EXPECT_EQ(textOf(field)->text(0, covered), "teh");
}

// Any program on the accessibility bus may edit a field or an editable text area at offsets outside its text: each
// edit stays within it (Qt's own line edit pads the text with spaces up to an offset past its end: four GiB of them
// for INT_MAX). A read-only area offers no editing (Qt's own edits its document all the same).
TEST_F(AccessibleTextTest, AnEditFromTheBusStaysWithinTheField)
{
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* field = new PromptLineEdit("What it hears");
    auto* notes = new PlainTextArea(PlainTextArea::Mode::editable, StudioFont::system12, StudioPalette::ink3, 4);
    auto* shown = new PlainTextArea(PlainTextArea::Mode::selectable, StudioFont::system12, StudioPalette::ink3, 4);
    for (QWidget* widget : {static_cast<QWidget*>(field), static_cast<QWidget*>(notes), static_cast<QWidget*>(shown)})
        layout->addWidget(widget);
    showAt(&window, {300, 200});
    shown->setText("abc");
    EXPECT_EQ(QAccessible::queryAccessibleInterface(shown)->editableTextInterface(), nullptr);
    const struct {
        std::function<void(QAccessibleEditableTextInterface*)> edit;
        QString becomes;
    } rows[] = {
        {[](auto* e) { e->insertText(1 << 20, "x"); }, "abcx"},
        {[](auto* e) { e->insertText(-5, "x"); }, "xabc"},
        {[](auto* e) { e->deleteText(1, 1 << 20); }, "a"},
        {[](auto* e) { e->deleteText(2, 1); }, "abc"},
        {[](auto* e) { e->deleteText(INT_MIN, INT_MAX); }, ""},
        {[](auto* e) { e->replaceText(1, INT_MAX, "Z"); }, "aZ"},
        {[](auto* e) { e->replaceText(-3, 1, "Z"); }, "Zbc"},
        {[](auto* e) { e->replaceText(1 << 20, 1 << 21, "Z"); }, "abcZ"},
    };
    const struct {
        const char* what;
        QWidget* widget;
        std::function<void(const QString&)> set;
        std::function<QString()> read;
    } texts[] = {
        {"a field", field, [field](const QString& t) { field->setText(t); }, [field] { return field->text(); }},
        {"an editable area", notes, [notes](const QString& t) { notes->setText(t); },
         [notes] { return notes->toPlainText(); }},
    };
    for (const auto& text : texts) {
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(text.widget);
        ASSERT_TRUE(face && face->editableTextInterface()) << text.what;
        for (std::size_t i = 0; i < std::size(rows); ++i) {
            text.set("abc");
            rows[i].edit(face->editableTextInterface());
            const QString now = text.read();
            EXPECT_EQ(now.left(10), rows[i].becomes) << text.what << ", edit " << i << ", " << now.size() << " long";
        }
    }
}

// A read-only text changed in part (a take shown, a result streaming in) keeps its caret where it was and selects
// nothing: a selection would be painted over the words and told to a reader.
TEST_F(AccessibleTextTest, AReadOnlyTextChangedInPartSelectsNothing)
{
    struct Case {
        const char* name;
        QString first;
        int caret; // where the caret is put before the change, -1: where the first text left it
        QString then;
        int caretAfter;
    };
    const Case cases[] = {
        {"shown from empty", "", -1, "Buy milk, eggs and bread.", 0},
        {"a piece comes at the end", "Buy milk", -1, "Buy milk, eggs", 0},
        {"the caret inside what stays", "Buy milk", 3, "Buy milk, eggs", 3},
        {"the caret at the end, where the piece goes", "Buy milk", 8, "Buy milk, eggs", 8},
        {"the caret in what changes", "Buy milk", 6, "Buy bread", 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget window;
        auto* column = new QVBoxLayout(&window);
        auto* text = new PlainTextArea(PlainTextArea::Mode::selectable, StudioFont::system13, StudioPalette::ink2, 4);
        column->addWidget(text);
        showAt(&window, {360, 200});
        text->setText(c.first);
        if (c.caret >= 0) {
            QTextCursor caret = text->textCursor();
            caret.setPosition(c.caret);
            text->setTextCursor(caret);
        }
        text->setText(c.then);
        EXPECT_EQ(text->toPlainText(), c.then);
        EXPECT_FALSE(text->textCursor().hasSelection()) << text->textCursor().selectedText().toStdString();
        EXPECT_EQ(text->textCursor().position(), c.caretAfter);
    }
}

// A screen reader reading a long text aloud asks for each line it reaches to be scrolled into view; the text areas
// never scroll themselves, so the pane round them does, for a text area's line as for a painted text.
TEST_F(AccessibleTextTest, ReadingOnScrollsThePaneToWhatIsRead)
{
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    column->setContentsMargins(0, 0, 0, 0);
    auto* pane = new DetailPane;
    column->addWidget(pane);
    auto* text = new PlainTextArea(PlainTextArea::Mode::selectable, StudioFont::mono10_5, StudioPalette::ink3, 2);
    QStringList lines;
    for (int i = 0; i < 80; ++i)
        lines << QStringLiteral("Line %1 of the licence").arg(i, 2, 10, QLatin1Char('0'));
    text->setText(lines.join('\n'));
    pane->addContent(text);
    auto* painted = new KitText("The end of the pane", StudioFont::system13, StudioPalette::ink2);
    pane->addContent(painted);
    showAt(&window, {420, 320});
    QScrollArea* area = pane->scrollArea();
    QScrollBar* bar = area->verticalScrollBar();
    ASSERT_GT(bar->maximum(), bar->pageStep());
    const auto inView = [&](QWidget* w, const QRect& r) {
        return area->viewport()->rect().contains(QRect(w->mapTo(area->viewport(), r.topLeft()), r.size()));
    };
    // Where a line of the area lies, in its viewport.
    const auto lineAt = [text](int line) {
        QTextCursor cursor(text->document()->findBlockByNumber(line));
        QRect r = text->cursorRect(cursor);
        cursor.movePosition(QTextCursor::EndOfBlock);
        return r.united(text->cursorRect(cursor));
    };
    const int size = int(lines.front().size()) + 1;
    for (const int line : {60, 79, 30, 0}) {
        SCOPED_TRACE(line);
        textOf(text)->scrollToSubstring(line * size, line * size + size - 1);
        EXPECT_TRUE(inView(text->viewport(), lineAt(line))) << "scrolled to " << bar->value();
    }
    textOf(painted)->scrollToSubstring(0, 4);
    EXPECT_TRUE(inView(painted, painted->rect())) << "scrolled to " << bar->value();
}

TEST_F(AccessibleTextTest, ALineEditSaysAllThatQtsOwnInterfaceSays)
{
    // Two fields alike, one read through Qt's own interface (made while ours stands aside), one through ours.
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* theirs = new QLineEdit;
    auto* ours = new QLineEdit;
    auto* elsewhere = new QWidget;
    elsewhere->setFocusPolicy(Qt::StrongFocus);
    layout->addWidget(theirs);
    layout->addWidget(ours);
    layout->addWidget(elsewhere);
    QAccessible::removeFactory(LineEditAccessible::factory);
    QAccessibleInterface* qts = QAccessible::queryAccessibleInterface(theirs);
    QAccessible::installFactory(LineEditAccessible::factory);
    QAccessibleInterface* mine = QAccessible::queryAccessibleInterface(ours);
    ASSERT_NE(dynamic_cast<LineEditAccessible*>(mine), nullptr);
    ASSERT_EQ(dynamic_cast<LineEditAccessible*>(qts), nullptr);
    ASSERT_NE(qts->editableTextInterface(), nullptr);
    showAt(&window, {400, 120});

    const auto sayTheSame = [&](const std::string& after) {
        EXPECT_EQ(ours->text(), theirs->text()) << after;
        const QStringList expected = everythingSaid(qts);
        const QStringList said = everythingSaid(mine);
        ASSERT_EQ(said.size(), expected.size()) << after;
        for (int i = 0; i < said.size(); ++i)
            EXPECT_EQ(said[i].toStdString(), expected[i].toStdString()) << after;
    };
    const std::function<void(QLineEdit*)> setUps[] = {
        [](QLineEdit* field) {
            field->setText("Call the plumber. Then the bank");
            field->setAccessibleName("Style name");
            field->setPlaceholderText("Meeting notes");
            field->setSelection(5, 3);
        },
        [](QLineEdit* field) {
            field->setText("Then the bank.");
            field->setAccessibleName({});
            field->setReadOnly(true);
            field->setCursorPosition(3);
        },
        [](QLineEdit* field) {
            field->setReadOnly(false);
            field->setEchoMode(QLineEdit::Password);
            field->setText("secret");
        },
        [](QLineEdit* field) {
            field->setEchoMode(QLineEdit::Normal);
            field->setText("(Then) the bank.");
        },
        [](QLineEdit* field) { field->setText({}); },
    };
    for (std::size_t i = 0; i < std::size(setUps); ++i) {
        setUps[i](theirs);
        setUps[i](ours);
        sayTheSame("set-up " + std::to_string(i));
    }

    // Assistive technology edits, moves the caret and selects through either the same way.
    const std::function<void(QAccessibleInterface*)> edits[] = {
        [](QAccessibleInterface* a) { a->setText(QAccessible::Value, "Call the plumber"); },
        [](QAccessibleInterface* a) { a->editableTextInterface()->insertText(4, " up"); },
        [](QAccessibleInterface* a) { a->editableTextInterface()->deleteText(0, 5); },
        [](QAccessibleInterface* a) { a->editableTextInterface()->replaceText(0, 2, "Ring"); },
        [](QAccessibleInterface* a) { a->textInterface()->setSelection(0, 2, 6); },
        [](QAccessibleInterface* a) { a->textInterface()->addSelection(1, 3); },
        [](QAccessibleInterface* a) { a->textInterface()->removeSelection(0); },
        [](QAccessibleInterface* a) { a->textInterface()->setCursorPosition(7); },
        [](QAccessibleInterface* a) { a->textInterface()->scrollToSubstring(2, 5); },
        [](QAccessibleInterface* a) {
            auto* field = qobject_cast<QLineEdit*>(a->object());
            field->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), field));
            a->setText(QAccessible::Value, "Milk");
        },
        [](QAccessibleInterface* a) { a->setText(QAccessible::Value, "42"); },
        [](QAccessibleInterface* a) {
            qobject_cast<QLineEdit*>(a->object())->setValidator(nullptr);
            a->setText(QAccessible::Name, "Style name");
        },
    };
    for (std::size_t i = 0; i < std::size(edits); ++i) {
        edits[i](qts);
        edits[i](mine);
        sayTheSame("edit " + std::to_string(i));
    }

    // The events typing sends, and what a screen reader reads at each, are the same.
    const auto typed = [elsewhere](QLineEdit* field) {
        elsewhere->setFocus();
        QStringList heard;
        AccessibleEventLog log([&heard, field](QAccessibleEvent* event) {
            if (event->object() != field)
                return;
            QAccessibleInterface* about = event->accessibleInterface();
            QString line = QString("event %1 role %2").arg(event->type()).arg(about ? about->role() : -1);
            if (about && about->textInterface())
                line += QString(" text %1 caret %2")
                            .arg(about->textInterface()->text(0, about->textInterface()->characterCount()))
                            .arg(about->textInterface()->cursorPosition());
            heard << line;
        });
        field->setFocus();
        type(field, "ab");
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
        settle();
        return heard;
    };
    const QStringList heardFromQt = typed(theirs);
    EXPECT_FALSE(heardFromQt.isEmpty());
    EXPECT_EQ(typed(ours).join('\n').toStdString(), heardFromQt.join('\n').toStdString());
}

} // namespace
} // namespace parlane
