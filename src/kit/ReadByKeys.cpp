/*
 * Makes a read-only text edit a Tab stop with the kit's focus ring and gives it a PageKeys filter.
 * The filter takes the keys that pagingAction maps to a scroll action and triggers that action on
 * the vertical bar of the nearest scroll area whose body holds the text. For the start and end
 * actions it also moves the caret there. A caret moved while no mouse button is down is revealed
 * through FocusInView.
 */
#include "kit/ReadByKeys.h"

#include "kit/FocusInView.h"
#include "kit/FocusRing.h"
#include "kit/KitScrollArea.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextEdit>

#include <optional>

namespace parlane {
namespace {

// The scroll area whose body holds `widget`, the nearest first.
QScrollArea* areaRound(const QWidget* widget)
{
    // Starts at the parent. A scroll area that holds the widget anywhere other than its body is
    // passed over for one further out.
    for (QWidget* p = widget->parentWidget(); p; p = p->parentWidget())
        if (auto* area = qobject_cast<QScrollArea*>(p); area && area->widget() && area->widget()->isAncestorOf(widget))
            return area;
    return nullptr;
}

class PageKeys final : public QObject {
public:
    explicit PageKeys(QTextEdit* text) : QObject(text), text_(text) { text->installEventFilter(this); }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        const auto action = pagingAction(key);
        std::optional<QTextCursor::MoveOperation> caret;
        if (action == QAbstractSlider::SliderToMinimum)
            caret = QTextCursor::Start;
        else if (action == QAbstractSlider::SliderToMaximum)
            caret = QTextCursor::End;
        QScrollArea* area = areaRound(text_);
        // With no paging action, or no scroll area round the text, the key goes on to the text
        // edit unchanged.
        if (!action || !area)
            return false;
        // Keyboard marks are set because the paging came from a key, so the ring shows.
        FocusRing::setKeyboardMarks(text_, true);
        if (caret)
            text_->moveCursor(*caret);
        area->verticalScrollBar()->triggerAction(*action);
        // Consuming the key keeps the text edit from also acting on it.
        return true;
    }

private:
    QTextEdit* text_;
};

} // namespace

void readByKeys(QTextEdit* text)
{
    text->setFocusPolicy(Qt::StrongFocus);
    text->setTabChangesFocus(true);
    FocusRing::attach(text, 0);
    // Parented to `text`, so the filter is deleted along with it.
    new PageKeys(text);
    // The line the caret reached by keys stays in view; a click placed it where the pointer is.
    QObject::connect(text, &QTextEdit::cursorPositionChanged, text, [text] {
        // A caret moved while a button is held came from a click, which must move no view.
        if (text->hasFocus() && QGuiApplication::mouseButtons() == Qt::NoButton)
            FocusInView::reveal(text);
    });
}

} // namespace parlane
