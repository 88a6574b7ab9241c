#pragma once
// A read-only text area of runs as a screen reader reads it: each run's text with the words set round it
// (PlainTextArea::Run's readBefore and readAfter), so what a colour or a stroke shows is heard. Screen readers speak
// no colour or stroke as one moves, only characters. The painted text stays as it is; the caret, the selection, the
// places of characters and the lines are the painted ones, told in the offsets of the text as read. A caret at the
// start of a run stands after the words before it (the arrows say the run's own first character); a line that
// starts or ends with a run holds its words. Every text area is read through it, for its words (TextAtOffset.h): Qt's
// own interface for a text edit takes a word without its space. An editable area (which has no runs) is edited
// through it as through Qt's, each offset held to its text; a read-only one offers no editing at all.

#include <QAccessibleWidget>

namespace parlane {

class PlainTextArea;

// Makes `area` read this way. Its interface is made once, as soon as anything is said about the area: the
// area calls this as it is made (PlainTextArea::Mode::selectableReadingRuns).
void readRunMarks(PlainTextArea* area);

class RunsAccessible : public QAccessibleWidget,
                       public QAccessibleTextInterface,
                       public QAccessibleEditableTextInterface {
public:
    explicit RunsAccessible(PlainTextArea* area);

    QString text(QAccessible::Text t) const override;
    void setText(QAccessible::Text t, const QString& text) override;
    QAccessible::State state() const override;
    void* interface_cast(QAccessible::InterfaceType type) override;

    // The text interface.
    QString text(int startOffset, int endOffset) const override;
    int characterCount() const override;
    int cursorPosition() const override;
    void setCursorPosition(int position) override;
    int selectionCount() const override;
    void selection(int selectionIndex, int* startOffset, int* endOffset) const override;
    void addSelection(int startOffset, int endOffset) override;
    void removeSelection(int selectionIndex) override;
    void setSelection(int selectionIndex, int startOffset, int endOffset) override;
    QRect characterRect(int offset) const override;
    int offsetAtPoint(const QPoint& point) const override;
    void scrollToSubstring(int startIndex, int endIndex) override;
    QString attributes(int offset, int* startOffset, int* endOffset) const override;
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                             int* endOffset) const override;
    QString textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                         int* endOffset) const override;
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                            int* endOffset) const override;

    // The editable text interface.
    void deleteText(int startOffset, int endOffset) override;
    void insertText(int offset, const QString& text) override;
    void replaceText(int startOffset, int endOffset, const QString& text) override;

private:
    PlainTextArea* area() const;
    // Replaces the characters from `startOffset` to `endOffset`, held to the text, where the area may be edited.
    void edit(int startOffset, int endOffset, const QString& text);
    // The painted line at `offset` (step 0), or the one before (-1) or after (+1) it, in read offsets.
    QString line(int offset, int step, int* startOffset, int* endOffset) const;
};

} // namespace parlane
