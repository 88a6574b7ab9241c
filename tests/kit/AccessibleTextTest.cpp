#include "kit/DetailPane.h"
#include "kit/KitText.h"
#include "kit/LineEditAccessible.h"
#include "kit/PlainTextArea.h"
#include "kit/PromptLineEdit.h"
#include "kit/TextAtOffset.h"
#include "support/EndsOnItsOwn.h"
#include "widgets/AccessibleTree.h"
#include "widgets/WidgetTest.h"
#include "widgets/Widgets.h"

#include <QAccessible>
#include <QLineEdit>
#include <QPlainTextEdit>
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
#include <vector>

namespace parlane {
namespace {

using namespace parlane::testing;

class AccessibleTextTest : public WidgetTest {};

// What a text interface answers to "which item lies at this offset".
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

struct Question {
    std::string what;
    QAccessibleTextInterface* read;
    int offset;
    QAccessible::TextBoundaryType boundary;
};

std::ostream& operator<<(std::ostream& out, const Question& q)
{
    return out << "the " << nameOf(q.boundary) << " at " << q.offset << " of " << q.what;
}

// The answers, asked as the bus bridge asks them but on a thread of their own while this one waits, so that a
// question that never comes back fails the test (naming it) instead of holding it.
std::optional<std::vector<Item>> answersTo(const std::vector<Question>& questions)
{
    auto asked = std::make_shared<std::atomic<std::size_t>>(0);
    auto answers = endsOnItsOwn([questions, asked] {
        std::vector<Item> items;
        for (const Question& q : questions) {
            Item item{{}, -9, -9};
            item.said = q.read->textAtOffset(q.offset, q.boundary, &item.start, &item.end);
            items.push_back(item);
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

TEST_F(AccessibleTextTest, EveryTextAnswersWhatLiesAtItsStartMiddleAndEnd)
{
    // A screen reader asks what character, word, sentence or line lies at the caret, wherever the caret is; at the
    // end of a short text Qt 6.4's own answer for a word or a sentence never came back, holding the main thread.
    const QString text = "Call the plumber. Then the bank";
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* name = new PromptLineEdit("Style name");
    auto* qtField = new QLineEdit;
    auto* words = new PlainTextArea(PlainTextArea::Mode::selectable, StudioFont::system13, StudioPalette::ink2, 4);
    auto* notes = new PlainTextArea(PlainTextArea::Mode::editable, StudioFont::system12, StudioPalette::ink3, 4);
    auto* plain = new QPlainTextEdit;
    auto* painted = new KitText(text, StudioFont::system13, StudioPalette::ink2);
    auto* marked =
        new PlainTextArea(PlainTextArea::Mode::selectableReadingRuns, StudioFont::system13, StudioPalette::ink2, 4);
    marked->setRuns({{text}});
    name->setText(text);
    qtField->setText(text);
    words->setText(text);
    notes->setText(text);
    plain->setPlainText(text);
    // Short texts are read by Qt's default reading, where -1 stands for the end; the text edits read their
    // document, which answers for the end itself.
    struct Text {
        std::string what;
        QWidget* widget;
        bool document;
    };
    const Text texts[] = {{"a kit field", name, false},          {"a line edit of Qt's", qtField, false},
                          {"a painted text", painted, false},    {"a take's words", words, true},
                          {"an editable area", notes, true},     {"a plain text edit", plain, true},
                          {"a text read with its runs' marks", marked, false}};
    for (const Text& t : texts)
        layout->addWidget(t.widget);
    showAt(&window, {500, 400});

    const Item none{"", -1, -1};
    const Item all{text, 0, 31};
    struct Case {
        QAccessible::TextBoundaryType boundary;
        int offset;
        Item shortText;
        std::optional<Item> document; // none: not asked
    };
    const Case cases[] = {
        {QAccessible::CharBoundary, 0, {"C", 0, 1}, Item{"C", 0, 1}},
        {QAccessible::CharBoundary, 11, {"u", 11, 12}, Item{"u", 11, 12}},
        {QAccessible::CharBoundary, 31, none, Item{"", 31, 31}},
        {QAccessible::CharBoundary, -1, none, std::nullopt},
        {QAccessible::WordBoundary, 0, {"Call", 0, 4}, Item{"Call", 0, 4}},
        {QAccessible::WordBoundary, 11, {"plumber", 9, 16}, Item{"plumber", 9, 16}},
        {QAccessible::WordBoundary, 31, none, Item{"bank", 27, 31}},
        {QAccessible::WordBoundary, -1, none, std::nullopt},
        {QAccessible::SentenceBoundary, 0, {"Call the plumber. ", 0, 18}, Item{"Call the plumber. ", 0, 18}},
        {QAccessible::SentenceBoundary, 11, {"Call the plumber. ", 0, 18}, Item{"Call the plumber. ", 0, 18}},
        {QAccessible::SentenceBoundary, 31, none, Item{"Then the bank", 18, 31}},
        {QAccessible::SentenceBoundary, -1, none, std::nullopt},
        {QAccessible::LineBoundary, 0, all, all},
        {QAccessible::LineBoundary, 11, all, all},
        {QAccessible::LineBoundary, 31, all, all},
        {QAccessible::LineBoundary, -1, all, std::nullopt},
    };
    std::vector<Question> questions;
    std::vector<std::optional<Item>> expected; // none: any answer (Qt's own, where it does not loop)
    for (const Text& t : texts) {
        QAccessibleTextInterface* read = textOf(t.widget);
        ASSERT_NE(read, nullptr) << t.what;
        for (const Case& c : cases) {
            if (t.document && !c.document)
                continue;
            questions.push_back({t.what, read, c.offset, c.boundary});
            const bool guarded = c.boundary != QAccessible::CharBoundary && c.shortText == none;
            expected.push_back(t.document                             ? c.document
                                   : guarded && !kQtTextAtOffsetLoops ? std::nullopt
                                                                      : std::optional(c.shortText));
        }
    }
    const auto answers = answersTo(questions);
    ASSERT_TRUE(answers);
    for (std::size_t i = 0; i < questions.size(); ++i) {
        if (expected[i]) {
            EXPECT_EQ((*answers)[i], *expected[i]) << questions[i];
        }
    }
}

TEST_F(AccessibleTextTest, AFieldAnswersAsQtDoesSaveWhereQtNeverAnswers)
{
    // Only the word or sentence that closes at the very end, and the word at a start that opens none, get no item;
    // a field that ends in a mark or a space, the caret (-2) short of the end, the word just after an opening mark
    // and an empty field answer as Qt answers.
    struct Case {
        QString text;
        int caret;
        int offset;
        QAccessible::TextBoundaryType boundary;
        Item said;
        bool guarded = false; // where Qt loops: the guard's answer, else any answer of Qt's own
    };
    const Case cases[] = {
        {"Then the bank.", 14, 14, QAccessible::WordBoundary, {".", 13, 14}},
        {"Then the bank.", 14, 14, QAccessible::SentenceBoundary, {"", -1, -1}, true},
        {"Then the bank ", 14, 14, QAccessible::WordBoundary, {" ", 13, 14}},
        {"Then the bank ", 14, -1, QAccessible::SentenceBoundary, {"", -1, -1}, true},
        {"Then the bank", 13, -2, QAccessible::WordBoundary, {"", -1, -1}, true},
        {"Then the bank", 13, -2, QAccessible::SentenceBoundary, {"", -1, -1}, true},
        {"Then the bank", 11, -2, QAccessible::WordBoundary, {"bank", 9, 13}},
        {"Then the bank", 11, -2, QAccessible::SentenceBoundary, {"Then the bank", 0, 13}},
        {"“Hi,” she said", 0, 0, QAccessible::WordBoundary, {"", -1, -1}, true},
        {"“Hi,” she said", 0, 1, QAccessible::WordBoundary, {"Hi", 1, 3}},
        {"“Hi,” she said", 0, 0, QAccessible::SentenceBoundary, {"“Hi,” she said", 0, 14}},
        {"—", 0, -2, QAccessible::WordBoundary, {"", -1, -1}, true},
        {"—", 0, 1, QAccessible::WordBoundary, {"—", 0, 1}},
        {"", 0, 0, QAccessible::WordBoundary, {"", -1, -1}},
        {"", 0, -1, QAccessible::SentenceBoundary, {"", -1, -1}},
    };
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    std::vector<Question> questions;
    for (const Case& c : cases) {
        auto* field = new PromptLineEdit("Style name");
        field->setText(c.text);
        field->setCursorPosition(c.caret);
        layout->addWidget(field);
        questions.push_back({'"' + c.text.toStdString() + "\" (caret at " + std::to_string(c.caret) + ')',
                             textOf(field), c.offset, c.boundary});
        ASSERT_NE(questions.back().read, nullptr);
    }
    // A painted text is read the same way.
    auto* painted = new KitText("“Hi,” she said", StudioFont::system13, StudioPalette::ink2);
    layout->addWidget(painted);
    questions.push_back({"a painted text", textOf(painted), 0, QAccessible::WordBoundary});
    ASSERT_NE(questions.back().read, nullptr);
    showAt(&window, {300, 500});
    const auto answers = answersTo(questions);
    ASSERT_TRUE(answers);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        if (!cases[i].guarded || kQtTextAtOffsetLoops) {
            EXPECT_EQ((*answers)[i], cases[i].said) << questions[i];
        }
    }
    if (kQtTextAtOffsetLoops) {
        EXPECT_EQ(answers->back(), (Item{"", -1, -1})) << questions.back();
    }
}

// Everything `accessible`, a line edit's interface, says, one line per answer, places from the field's corner. Qt's
// own interface never answers the word or sentence at the end of a text that closes one there, nor the word at the
// start of one that opens none: left unasked.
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
    for (QAccessible::Text t : {QAccessible::Name, QAccessible::Description, QAccessible::Value, QAccessible::Help,
                                QAccessible::Accelerator})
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
    const QString first = read->text(0, 1);
    const QString last = read->text(count - 1, count);
    const bool wordAtStart = !first.isEmpty() && first.at(0).isLetterOrNumber();
    const bool wordAtEnd = !last.isEmpty() && last.at(0).isLetterOrNumber();
    for (QAccessible::TextBoundaryType boundary :
         {QAccessible::CharBoundary, QAccessible::WordBoundary, QAccessible::SentenceBoundary,
          QAccessible::ParagraphBoundary, QAccessible::LineBoundary, QAccessible::NoBoundary}) {
        for (int offset = -2; offset <= count + 1; ++offset) {
            const auto item = [&](const char* which, auto ask) {
                int s = -9;
                int e = -9;
                const QString text = (read->*ask)(offset, boundary, &s, &e);
                said << QString("%1 %2 %3: %4 %5-%6").arg(which, nameOf(boundary)).arg(offset).arg(text).arg(s).arg(e);
            };
            item("before", &QAccessibleTextInterface::textBeforeOffset);
            item("after", &QAccessibleTextInterface::textAfterOffset);
            const int at = offset == -2 ? read->cursorPosition() : offset == -1 ? count : offset;
            const bool closesAtEnd = (boundary == QAccessible::SentenceBoundary && !last.isEmpty()) ||
                                     (boundary == QAccessible::WordBoundary && wordAtEnd);
            const bool opensNone = boundary == QAccessible::WordBoundary && !first.isEmpty() && !wordAtStart;
            if (!(at == count && closesAtEnd) && !(at == 0 && opensNone))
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

// Any program on the accessibility bus may edit a field at offsets outside its text: each edit stays within it (Qt's own
// line edit pads the text with spaces up to an offset past its end: four GiB of them for INT_MAX).
TEST_F(AccessibleTextTest, AnEditFromTheBusStaysWithinTheField)
{
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* field = new PromptLineEdit("What it hears");
    layout->addWidget(field);
    showAt(&window, {300, 100});
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(field);
    ASSERT_TRUE(face && face->editableTextInterface());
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
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        field->setText("abc");
        rows[i].edit(face->editableTextInterface());
        EXPECT_EQ(field->text().left(10), rows[i].becomes) << "edit " << i << ", " << field->text().size() << " long";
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
