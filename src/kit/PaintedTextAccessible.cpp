/*
 * Gives painted texts a static-text accessible interface: the name is what the reader function
 * returns unless the widget has a name of its own, and the text interface reads the same
 * characters. Offsets are clamped to the text, each character reports the widget's whole
 * rectangle, and there is no caret or selection. textChanged tells a name change, except for a
 * label whose text the focused editable field contains: an EchoedNames object on that field holds
 * it until the focus leaves.
 */
#include "kit/PaintedTextAccessible.h"

#include "kit/FocusInView.h"
#include "platform/accessibility_bus/TextAtOffset.h"

#include <QAccessible>
#include <QApplication>
#include <QPointer>
#include <QWidget>

#include <algorithm>
#include <optional>
#include <vector>

namespace parlane {

namespace {

void tellName(QWidget* widget)
{
    // Nothing is told when no assistive technology listens, or when a fixed accessible name means
    // the shown text is not the name.
    if (!QAccessible::isActive() || !widget->accessibleName().isEmpty())
        return;
    QAccessibleEvent named(widget, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&named);
}

// The text in the control being typed in, when there is one: a focused control that takes typed text.
std::optional<QString> typedText(QWidget* focus)
{
    QAccessibleInterface* field = focus ? QAccessible::queryAccessibleInterface(focus) : nullptr;
    // Only a focused control with an editable text interface that is not read-only counts as typed
    // into; anything else gives no text.
    if (!field || !field->editableTextInterface() || field->state().readOnly)
        return std::nullopt;
    QAccessibleTextInterface* text = field->textInterface();
    return text ? std::optional(text->text(0, text->characterCount())) : std::nullopt;
}

// Texts that echo what is typed in a field: a reader already speaks each key from the field itself, and a name
// change per key only floods it. Their new names are told once, when the focus leaves the field.
class EchoedNames : public QObject {
public:
    explicit EchoedNames(QWidget* field) : QObject(field)
    {
        setObjectName(kName);
        // Any focus move to another widget, or to none, tells the held names; the focus staying on
        // the field keeps them.
        connect(qApp, &QApplication::focusChanged, this, [this, field](QWidget*, QWidget* now) {
            if (now != field)
                tell();
        });
    }

    static void hold(QWidget* field, QWidget* label)
    {
        // One holder per field, found as a direct child by its object name, so repeated holds for
        // a field share one list.
        auto* echoed = dynamic_cast<EchoedNames*>(field->findChild<QObject*>(kName, Qt::FindDirectChildrenOnly));
        if (!echoed)
            echoed = new EchoedNames(field);
        // A label held twice is told once.
        if (std::find(echoed->labels_.begin(), echoed->labels_.end(), label) == echoed->labels_.end())
            echoed->labels_.emplace_back(label);
    }

private:
    static constexpr const char* kName = "parlane-echoed-names";

    void tell()
    {
        // The labels are taken out and the name cleared before telling, so a hold that comes later
        // makes a fresh holder rather than joining this one, which is deleted.
        const auto labels = std::move(labels_);
        labels_.clear();
        setObjectName(QString());
        deleteLater();
        for (const QPointer<QWidget>& label : labels)
            if (label)
                tellName(label);
    }

    std::vector<QPointer<QWidget>> labels_;
};

} // namespace

PaintedTextAccessible::PaintedTextAccessible(QWidget* widget, Reader read)
    : QAccessibleWidget(widget, QAccessible::StaticText), read_(read)
{
}

QString PaintedTextAccessible::shown() const
{
    QString text = read_(widget());
    // Each separator becomes one newline, so the length and every offset stay those of the painted
    // text.
    text.replace(QChar::LineSeparator, QLatin1Char('\n'));
    return text;
}

QString PaintedTextAccessible::text(QAccessible::Text t) const
{
    if (t == QAccessible::Name && widget()->accessibleName().isEmpty())
        return shown();
    return QAccessibleWidget::text(t);
}

void* PaintedTextAccessible::interface_cast(QAccessible::InterfaceType type)
{
    if (type == QAccessible::TextInterface)
        return static_cast<QAccessibleTextInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
}

QString PaintedTextAccessible::text(int startOffset, int endOffset) const
{
    const QString all = shown();
    const int start = std::clamp(startOffset, 0, int(all.size()));
    // A negative end means to the end, and an end before start is raised to start: with 5
    // characters, (2, -1) gives characters 2 to 4, and (7, 9) gives an empty string.
    const int end = endOffset < 0 ? int(all.size()) : std::clamp(endOffset, start, int(all.size()));
    return all.mid(start, end - start);
}

int PaintedTextAccessible::characterCount() const
{
    return int(shown().size());
}

QRect PaintedTextAccessible::characterRect(int offset) const
{
    // Where a character lies within the lines is the painter's affair; the text's own place stands for each.
    if (offset < 0 || offset >= characterCount())
        return {};
    return rect();
}

int PaintedTextAccessible::offsetAtPoint(const QPoint& point) const
{
    // Any point inside the widget maps to offset 0 when there is text; otherwise -1.
    return rect().contains(point) && characterCount() > 0 ? 0 : -1;
}

void PaintedTextAccessible::selection(int, int* startOffset, int* endOffset) const
{
    *startOffset = 0;
    *endOffset = 0;
}

void PaintedTextAccessible::scrollToSubstring(int, int)
{
    // Each character stands at the text's own place (characterRect): the whole text comes into view.
    FocusInView::revealPart(widget(), widget()->rect());
}

QString PaintedTextAccessible::attributes(int offset, int* startOffset, int* endOffset) const
{
    platform::plainAttributeRun(offset, characterCount(), startOffset, endOffset);
    return {};
}

QString PaintedTextAccessible::textBeforeOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                                                int* startOffset, int* endOffset) const
{
    return platform::textItem(*this, platform::TextItem::before, offset, boundaryType, startOffset, endOffset);
}

QString PaintedTextAccessible::textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                                            int* endOffset) const
{
    return platform::textItem(*this, platform::TextItem::at, offset, boundaryType, startOffset, endOffset);
}

QString PaintedTextAccessible::textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                                               int* endOffset) const
{
    return platform::textItem(*this, platform::TextItem::after, offset, boundaryType, startOffset, endOffset);
}

void PaintedTextAccessible::textChanged(QWidget* widget)
{
    if (!QAccessible::isActive() || !widget->accessibleName().isEmpty())
        return;
    QWidget* focus = QApplication::focusWidget();
    // A change in the focused widget itself, or with no focus at all, is told at once.
    if (focus && focus != widget) {
        QAccessibleInterface* label = QAccessible::queryAccessibleInterface(widget);
        const QString shows = label ? label->text(QAccessible::Name).trimmed() : QString();
        const std::optional<QString> typed = typedText(focus);
        // A label showing "cat" while the focused field holds "cats" waits until the focus leaves;
        // an empty trimmed name never matches, so it is told now.
        if (typed && !shows.isEmpty() && typed->contains(shows)) {
            EchoedNames::hold(focus, widget);
            return;
        }
    }
    tellName(widget);
}

} // namespace parlane
