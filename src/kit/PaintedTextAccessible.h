#pragma once
// What a painted text says to assistive technology, as Qt's own labels do: a static text named by what it shows
// (unless the widget was given a name of its own), whose characters the text interface reads. A text the user may
// not select has no caret and no selection.

#include <QAccessibleWidget>

namespace parlane {

class PaintedTextAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    // `read` gives the text `widget` paints now.
    using Reader = QString (*)(const QWidget* widget);
    PaintedTextAccessible(QWidget* widget, Reader read);

    QString text(QAccessible::Text t) const override;
    void* interface_cast(QAccessible::InterfaceType type) override;

    // The text interface.
    QString text(int startOffset, int endOffset) const override;
    int characterCount() const override;
    QRect characterRect(int offset) const override;
    int offsetAtPoint(const QPoint& point) const override;
    void selection(int selectionIndex, int* startOffset, int* endOffset) const override;
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}
    void scrollToSubstring(int startIndex, int endIndex) override;
    QString attributes(int offset, int* startOffset, int* endOffset) const override;
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                             int* endOffset) const override;
    QString textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                         int* endOffset) const override;
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                            int* endOffset) const override;

    // Tells assistive technology that `widget`, a painted text, shows another text now; a text that shows what is
    // being typed in the focused field is told once the focus leaves that field.
    static void textChanged(QWidget* widget);

private:
    // The characters as read: the line separators the kit breaks at read as line breaks.
    QString shown() const;

    Reader read_;
};

} // namespace parlane
