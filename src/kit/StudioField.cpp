#include "kit/StudioField.h"

#include "kit/CappedLayout.h"
#include "kit/FocusInView.h"
#include "kit/KitAccessible.h"
#include "kit/MetaText.h"

#include <QAbstractButton>
#include <QVBoxLayout>

namespace parlane {
namespace {

// Whether assistive technology has a name for `control` without the caption: its own, or a button's title.
bool namesItself(const QWidget* control)
{
    const auto* button = qobject_cast<const QAbstractButton*>(control);
    return !control->accessibleName().isEmpty() || (button && !button->text().isEmpty());
}

// The controls under `widget` (itself included) that take the focus and have no name; a control's own parts are
// not looked into.
void unnamedControls(QWidget* widget, QList<QWidget*>& out)
{
    if (widget->focusPolicy() != Qt::NoFocus) {
        if (!namesItself(widget))
            out << widget;
        return;
    }
    for (QObject* child : widget->children())
        if (child->isWidgetType() && !static_cast<QWidget*>(child)->isWindow())
            unnamedControls(static_cast<QWidget*>(child), out);
}

} // namespace

StudioField::StudioField(const QString& label, QWidget* content, QWidget* parent)
    : QWidget(parent), box_(new QWidget), label_(new MetaText(label, StudioFont::mono10_5, StudioPalette::ink6, 0.6))
{
    auto* outer = new CappedLayout(this);
    outer->setWidget(box_);
    auto* column = new QVBoxLayout(box_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(7);
    column->addWidget(label_);
    if (content)
        column->addWidget(content);
    // A fixed height would be the one at the content's hinted width and cut a wrapped text short at a narrower one.
    QSizePolicy policy(QSizePolicy::Expanding, content && content->hasHeightForWidth() ? QSizePolicy::Preferred
                                                                                       : QSizePolicy::Fixed);
    policy.setHeightForWidth(content && content->hasHeightForWidth());
    setSizePolicy(policy);
    // A control of the content scrolled into view keeps the caption that names it.
    FocusInView::labelWith(this, label_);
    // The caption names the field's one input; content of several controls names its own.
    QList<QWidget*> unnamed;
    if (content)
        unnamedControls(content, unnamed);
    if (unnamed.size() == 1)
        KitAccessible::nameBy(unnamed.front(), label_);
}

} // namespace parlane
