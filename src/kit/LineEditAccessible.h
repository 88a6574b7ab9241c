#pragma once
// What a one-line field (any QLineEdit) says to assistive technology: all that Qt's own interface for a line edit
// says (an editable text named by its label, its states, text, caret, selection and editing), through the same public
// means, save that its words and sentences are read as AT-SPI defines them (TextAtOffset.h), where Qt takes a word
// without its space, and its attributes are one run over the whole text where Qt's are an empty run at each
// character. Qt's interface is private to Qt, so this one stands in its place for every line edit.

#include <QAccessibleWidget>

class QLineEdit;

namespace parlane {

class LineEditAccessible : public QAccessibleWidget,
                           public QAccessibleTextInterface,
                           public QAccessibleEditableTextInterface {
public:
    explicit LineEditAccessible(QLineEdit* field);

    // Makes every line edit of the running application, from now on, say itself through this interface: installs
    // `factory` after the application's own (which it then comes before).
    static void install();
    // The accessible factory that makes this interface for a line edit.
    static QAccessibleInterface* factory(const QString& className, QObject* object);

    QString text(QAccessible::Text t) const override;
    void setText(QAccessible::Text t, const QString& text) override;
    QAccessible::State state() const override;
    void* interface_cast(QAccessible::InterfaceType type) override;

    // The text interface.
    void addSelection(int startOffset, int endOffset) override;
    QString attributes(int offset, int* startOffset, int* endOffset) const override;
    int cursorPosition() const override;
    QRect characterRect(int offset) const override;
    int selectionCount() const override;
    int offsetAtPoint(const QPoint& point) const override;
    void selection(int selectionIndex, int* startOffset, int* endOffset) const override;
    QString text(int startOffset, int endOffset) const override;
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                             int* endOffset) const override;
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                            int* endOffset) const override;
    QString textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                         int* endOffset) const override;
    void removeSelection(int selectionIndex) override;
    void setCursorPosition(int position) override;
    void setSelection(int selectionIndex, int startOffset, int endOffset) override;
    int characterCount() const override;
    void scrollToSubstring(int startIndex, int endIndex) override;

    // The editable text interface.
    void deleteText(int startOffset, int endOffset) override;
    void insertText(int offset, const QString& text) override;
    void replaceText(int startOffset, int endOffset, const QString& text) override;

private:
    QLineEdit* field() const;
    // Whether the field shows its characters (a password field reads none of them); `offset` -2 stands for the caret.
    bool readable(int* offset, int* startOffset, int* endOffset) const;
};

} // namespace parlane
