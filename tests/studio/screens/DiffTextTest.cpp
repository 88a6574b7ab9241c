// The word diff as a screen reader gets it: the removed and added words said in words (a reader speaks no colour
// or stroke), the painted text as it was, and the caret, the lines and the places of characters those painted.
#include "dictation/TranscriptDiff.h"
#include "kit/Appearance.h"
#include "kit/PlainTextArea.h"
#include "kit/ReadByKeys.h"
#include "studio/screens/DiffText.h"
#include "widgets/AccessibleTree.h"
#include "widgets/WidgetTest.h"
#include "widgets/Widgets.h"

#include <QAccessible>
#include <QLineEdit>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <vector>

namespace parlane {
namespace {

using namespace parlane::testing;
using DiffKind = TranscriptDiff::Segment::Kind;

class DiffTextTest : public WidgetTest {
protected:
    DiffTextTest()
    {
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(diff);
        layout->addWidget(before);
        layout->addStretch();
        diff->setSegments({{DiffKind::removed, "Note to self new line"},
                           {DiffKind::same, "Call the dentist about the filling on"},
                           {DiffKind::removed, "Monday"},
                           {DiffKind::inserted, "Tuesday."}});
        readByKeys(diff->text()); // as the take's pane reads it
        // Narrow enough that the words take several lines.
        showAt(&window, {260, 400});
    }

    QAccessibleTextInterface* read() const { return QAccessible::queryAccessibleInterface(diff->text())->textInterface(); }

    QWidget window;
    QLineEdit* before = new QLineEdit;
    DiffText* diff = new DiffText;
};

const QString kDiffPainted = "Note to self new line Call the dentist about the filling on Monday Tuesday.";
const QString kDiffRead = "removed, Note to self new line, end removed Call the dentist about the filling on "
                      "removed, Monday, end removed added, Tuesday., end added";

TEST_F(DiffTextTest, RemovedAndAddedWordsAreReadInWordsAndPaintedAsTheyWere)
{
    EXPECT_EQ(diff->text()->toPlainText(), kDiffPainted);
    QAccessibleInterface* said = QAccessible::queryAccessibleInterface(diff->text());
    QAccessibleTextInterface* text = read();
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text(0, text->characterCount()), kDiffRead);
    EXPECT_EQ(said->text(QAccessible::Value), kDiffRead);
    EXPECT_TRUE(said->state().readOnly);
    EXPECT_TRUE(said->state().multiLine);

    // Line by line, as a reader walks them: the painted lines, each with the words round its runs.
    const QTextDocument* document = diff->text()->document();
    int painted = 0;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next())
        painted += block.layout()->lineCount();
    ASSERT_GT(painted, 1);
    QStringList lines;
    int start = 0;
    int end = 0;
    lines << text->textAtOffset(0, QAccessible::LineBoundary, &start, &end);
    EXPECT_EQ(start, 0);
    while (end < text->characterCount()) {
        const int was = end;
        lines << text->textAfterOffset(start, QAccessible::LineBoundary, &start, &end);
        ASSERT_EQ(start, was) << lines.join('|').toStdString();
    }
    EXPECT_EQ(lines.join(QString()), kDiffRead);
    EXPECT_EQ(lines.size(), painted) << lines.join('|').toStdString();
    EXPECT_TRUE(lines.front().startsWith("removed, Note to")) << lines.front().toStdString();
    QString back = text->textBeforeOffset(end - 1, QAccessible::LineBoundary, &start, &end);
    EXPECT_EQ(back, lines[lines.size() - 2]);

    // The caret read at each painted place is the painted character there, and setting it back moves it nowhere.
    for (int p = 0; p < int(kDiffPainted.size()); ++p) {
        QTextCursor caret = diff->text()->textCursor();
        caret.setPosition(p);
        diff->text()->setTextCursor(caret);
        const int at = text->cursorPosition();
        EXPECT_EQ(text->text(at, at + 1), kDiffPainted.mid(p, 1)) << "at " << p;
        text->setCursorPosition(at);
        EXPECT_EQ(diff->text()->textCursor().position(), p);
        const QRect place = text->characterRect(at);
        EXPECT_TRUE(place.isValid() && diff->text()->rect().translated(diff->text()->mapToGlobal(QPoint())).intersects(place))
            << "at " << p;
    }
    // The words round a run stand at its place.
    EXPECT_EQ(text->characterRect(0).topLeft(), text->characterRect(9).topLeft());

    // A selection from the bus selects the painted words it covers.
    text->setSelection(0, 0, kDiffRead.indexOf("Call") + 4);
    EXPECT_EQ(diff->text()->textCursor().selectedText(), "Note to self new line Call");
    text->removeSelection(0);
    EXPECT_EQ(text->selectionCount(), 0);

    // The runs' colour and stroke stay attributes of the words.
    start = end = -1;
    const QString attributes = text->attributes(kDiffRead.indexOf("Monday"), &start, &end);
    EXPECT_TRUE(attributes.contains("text-line-through-type:single")) << attributes.toStdString();
    EXPECT_EQ(text->text(start, end), "removed, Monday, end removed");
}

TEST_F(DiffTextTest, ReadingStartsAtTheStart)
{
    // Tab into the diff reads its first line, not its last; so it does after the appearance changes.
    before->setFocus();
    activate(&window);
    EXPECT_EQ(tab(), diff->text());
    EXPECT_TRUE(diff->text()->textCursor().atStart());
    int start = -1;
    int end = -1;
    const QString line = read()->textAtOffset(read()->cursorPosition(), QAccessible::LineBoundary, &start, &end);
    EXPECT_EQ(start, 0);
    EXPECT_TRUE(line.startsWith("removed, Note to")) << line.toStdString();

    QTest::keyClick(diff->text(), Qt::Key_Right);
    const int at = diff->text()->textCursor().position();
    ASSERT_EQ(at, 1);
    for (Appearance appearance : {Appearance::dark, Appearance::light}) {
        StudioAppearance::force(&window, appearance);
        diff->text()->viewport()->repaint();
        EXPECT_EQ(diff->text()->textCursor().position(), at);
        EXPECT_EQ(diff->text()->toPlainText(), kDiffPainted);
    }

    // Other words start at the start again.
    diff->setSegments({{DiffKind::same, "So the plan is"}, {DiffKind::inserted, "ready."}});
    EXPECT_TRUE(diff->text()->textCursor().atStart());
    EXPECT_EQ(read()->text(0, -1), "So the plan is added, ready., end added");
}

TEST_F(DiffTextTest, MadeWhileAScreenReaderListensItStillReadsItsMarks)
{
    // With a reader on the bus, Qt makes a text area's interface while the area is being made (it tells the
    // read-only state): the words round the runs are read all the same.
    AccessibleEventLog listening;
    DiffText made;
    made.setSegments({{DiffKind::removed, "um"}, {DiffKind::same, "call the dentist"}, {DiffKind::inserted, "today."}});
    EXPECT_EQ(QAccessible::queryAccessibleInterface(made.text())->text(QAccessible::Value),
              "removed, um, end removed call the dentist added, today., end added");
}

} // namespace
} // namespace parlane
