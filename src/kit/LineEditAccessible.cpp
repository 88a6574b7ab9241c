/*
 * Gives every QLineEdit an accessible interface that is also a text and an editable-text
 * interface, each call reading or changing the wrapped field through QLineEdit's public methods.
 * install() registers the factory, which passes over a spin box's inner field. Reading calls give
 * out none of the characters of a field outside Normal echo mode, and readable() gates the before,
 * at and after queries that hand word and sentence splitting to platform::textItem. Editing calls
 * hold offsets from the bus to the text before rebuilding it with setText.
 */
#include "kit/LineEditAccessible.h"

#include "kit/AccessibleFactory.h"
#include "platform/accessibility_bus/TextAtOffset.h"

#include <QFontMetrics>
#include <QLineEdit>
#include <QTextLayout>
#include <QValidator>

#include <algorithm>
#include <utility>

namespace parlane {

LineEditAccessible::LineEditAccessible(QLineEdit* field) : QAccessibleWidget(field, QAccessible::EditableText)
{
    // Objects connected to these signals are reported as controlled by the field.
    addControllingSignal(QStringLiteral("textChanged(const QString&)"));
    addControllingSignal(QStringLiteral("returnPressed()"));
}

void LineEditAccessible::install()
{
    installAccessibleFactory(factory);
}

QAccessibleInterface* LineEditAccessible::factory(const QString& className, QObject* object)
{
    // A spin box reads its own field: Qt gives that field no interface of its own.
    if (className != QLatin1String("QLineEdit") || object->objectName() == QLatin1String("qt_spinbox_lineedit"))
        return nullptr;
    // Only the class name was checked above; the cast confirms the object really is a line edit
    // before it is wrapped.
    if (auto* field = qobject_cast<QLineEdit*>(object))
        return new LineEditAccessible(field);
    return nullptr;
}

QLineEdit* LineEditAccessible::field() const
{
    return qobject_cast<QLineEdit*>(object());
}

QString LineEditAccessible::text(QAccessible::Text t) const
{
    QString said;
    if (t == QAccessible::Value) {
        // Normal mode reads the text; the password modes read one asterisk per character ("abc"
        // reads "***"); NoEcho reads nothing and falls through below.
        if (field()->echoMode() == QLineEdit::Normal)
            said = field()->text();
        else if (field()->echoMode() != QLineEdit::NoEcho)
            said = QString(field()->text().size(), QLatin1Char('*'));
    }
    // An empty value, or any other kind of text (name, help), comes from QAccessibleWidget.
    if (said.isEmpty())
        said = QAccessibleWidget::text(t);
    // With no description set, the placeholder stands in for it.
    if (said.isEmpty() && t == QAccessible::Description)
        said = field()->placeholderText();
    return said;
}

void LineEditAccessible::setText(QAccessible::Text t, const QString& text)
{
    if (t != QAccessible::Value) {
        QAccessibleWidget::setText(t, text);
        return;
    }
    QString taken = text;
    int position = 0;
    // A value from assistive technology goes through the field's validator as typing would;
    // anything short of Acceptable, Intermediate included, is dropped, and what validate may have
    // rewritten in `taken` is what gets set.
    if (field()->validator() && field()->validator()->validate(taken, position) != QValidator::Acceptable)
        return;
    field()->setText(taken);
}

QAccessible::State LineEditAccessible::state() const
{
    QAccessible::State state = QAccessibleWidget::state();
    // Editable always; a read-only field adds readOnly alongside it.
    state.editable = true;
    if (field()->isReadOnly())
        state.readOnly = true;
    if (field()->echoMode() != QLineEdit::Normal)
        state.passwordEdit = true;
    state.selectableText = true;
    return state;
}

void* LineEditAccessible::interface_cast(QAccessible::InterfaceType type)
{
    if (type == QAccessible::TextInterface)
        return static_cast<QAccessibleTextInterface*>(this);
    if (type == QAccessible::EditableTextInterface)
        return static_cast<QAccessibleEditableTextInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
}

void LineEditAccessible::addSelection(int startOffset, int endOffset)
{
    // A line edit has one selection, so adding one replaces it.
    setSelection(0, startOffset, endOffset);
}

QString LineEditAccessible::attributes(int offset, int* startOffset, int* endOffset) const
{
    // One run over the whole text, with no attributes in it.
    platform::plainAttributeRun(offset, characterCount(), startOffset, endOffset);
    return {};
}

int LineEditAccessible::cursorPosition() const
{
    return field()->cursorPosition();
}

QRect LineEditAccessible::characterRect(int offset) const
{
    // Empty past the end or in a field outside Normal mode, so those offsets get an empty
    // rectangle.
    const QString character = text(offset, offset + 1);
    if (character.isEmpty())
        return {};
    // Where the field's own one-line layout of what it shows puts the character, from the field's corner.
    QTextLayout layout(field()->displayText(), field()->font());
    QTextOption option = layout.textOption();
    option.setTextDirection(Qt::LayoutDirectionAuto);
    option.setFlags(QTextOption::IncludeTrailingSpaces);
    layout.setTextOption(option);
    layout.beginLayout();
    const QTextLine line = layout.createLine();
    layout.endLayout();
    const QFontMetrics metrics(field()->font());
    // x comes from the laid-out line; the box is one font line tall from the top text margin and
    // as wide as the character's advance.
    QRect place(int(line.cursorToX(offset)), field()->textMargins().top(), metrics.horizontalAdvance(character),
                metrics.height());
    // Only the corner is mapped, so the box keeps its size while moving to screen coordinates.
    place.moveTo(field()->mapToGlobal(place.topLeft()));
    return place;
}

int LineEditAccessible::selectionCount() const
{
    return field()->hasSelectedText() ? 1 : 0;
}

int LineEditAccessible::offsetAtPoint(const QPoint& point) const
{
    // The point arrives in screen coordinates and is mapped into the field first.
    return field()->cursorPositionAt(field()->mapFromGlobal(point));
}

void LineEditAccessible::selection(int selectionIndex, int* startOffset, int* endOffset) const
{
    *startOffset = 0;
    *endOffset = 0;
    // Only selection 0 exists; any other index reports the empty range 0..0.
    if (selectionIndex != 0)
        return;
    *startOffset = field()->selectionStart();
    *endOffset = *startOffset + int(field()->selectedText().size());
}

QString LineEditAccessible::text(int startOffset, int endOffset) const
{
    // A reversed range or a hidden field gives nothing; mid itself cuts a range that runs past the
    // text.
    if (startOffset > endOffset || field()->echoMode() != QLineEdit::Normal)
        return {};
    return field()->text().mid(startOffset, endOffset - startOffset);
}

bool LineEditAccessible::readable(int* offset, int* startOffset, int* endOffset) const
{
    // A field outside Normal mode reports the range -1..-1 and no text.
    if (field()->echoMode() != QLineEdit::Normal) {
        *startOffset = -1;
        *endOffset = -1;
        return false;
    }
    // -2 is replaced by the caret position so textItem works on a real index.
    if (*offset == -2)
        *offset = cursorPosition();
    return true;
}

QString LineEditAccessible::textBeforeOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                                             int* endOffset) const
{
    if (!readable(&offset, startOffset, endOffset))
        return {};
    return platform::textItem(*this, platform::TextItem::before, offset, boundaryType, startOffset, endOffset);
}

QString LineEditAccessible::textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                                            int* endOffset) const
{
    if (!readable(&offset, startOffset, endOffset))
        return {};
    return platform::textItem(*this, platform::TextItem::after, offset, boundaryType, startOffset, endOffset);
}

QString LineEditAccessible::textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                                         int* endOffset) const
{
    if (!readable(&offset, startOffset, endOffset))
        return {};
    return platform::textItem(*this, platform::TextItem::at, offset, boundaryType, startOffset, endOffset);
}

void LineEditAccessible::removeSelection(int selectionIndex)
{
    if (selectionIndex == 0)
        field()->deselect();
}

void LineEditAccessible::setCursorPosition(int position)
{
    field()->setCursorPosition(position);
}

void LineEditAccessible::setSelection(int selectionIndex, int startOffset, int endOffset)
{
    if (selectionIndex == 0)
        field()->setSelection(startOffset, endOffset - startOffset);
}

int LineEditAccessible::characterCount() const
{
    return int(field()->text().size());
}

void LineEditAccessible::scrollToSubstring(int startIndex, int endIndex)
{
    // The caret goes to the end first and then to the start, so the field scrolls toward both ends
    // and the caret rests at the start.
    field()->setCursorPosition(endIndex);
    field()->setCursorPosition(startIndex);
}

// Offsets come from any program on the accessibility bus: each is held to the text, as QString::insert past the end
// pads the text with spaces up to it (four GiB of them for INT_MAX, minutes of the main thread).
namespace {

// With a 5-character text, offsets -3..99 become 0..5, and 4..2 becomes 4..4, since the end is
// never held before the start.
std::pair<int, int> within(const QString& text, int startOffset, int endOffset)
{
    const int start = std::clamp(startOffset, 0, int(text.size()));
    return {start, std::clamp(endOffset, start, int(text.size()))};
}

} // namespace

void LineEditAccessible::deleteText(int startOffset, int endOffset)
{
    const QString text = field()->text();
    const auto [start, end] = within(text, startOffset, endOffset);
    // The edit is made on a copy and the whole text set at once.
    field()->setText(QString(text).remove(start, end - start));
}

void LineEditAccessible::insertText(int offset, const QString& text)
{
    const QString now = field()->text();
    // Only the start is needed: inserting at 99 into a 5-character text goes at 5, the end.
    field()->setText(QString(now).insert(within(now, offset, offset).first, text));
}

void LineEditAccessible::replaceText(int startOffset, int endOffset, const QString& text)
{
    const QString now = field()->text();
    const auto [start, end] = within(now, startOffset, endOffset);
    // A zero-length span makes replace an insert: 3..1 becomes 3..3.
    field()->setText(QString(now).replace(start, end - start, text));
}

} // namespace parlane
