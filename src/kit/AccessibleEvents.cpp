#include "kit/AccessibleEvents.h"

#include "kit/TableChangesOnBus.h"

#include <QAccessible>
#include <QApplication>
#include <QPointer>
#include <QWidget>

#include <utility>
#include <private/qguiapplication_p.h>
#include <qpa/qplatformaccessibility.h>
#include <qpa/qplatformintegration.h>

namespace parlane::AccessibleEvents {
namespace {

QAccessible::UpdateHandler next = nullptr;

// The widget whose taking of the focus has been told. A text field taking the focus moves its caret (and, reached by
// Tab, selects its text) before the application says the focus changed: a screen reader told of that caret first
// follows it there without a word and then takes the focus for where it already is, so the field is never said. Its
// caret is told from when its focus is.
QPointer<QObject>& settledFocus()
{
    static QPointer<QObject> settled;
    // Followed in the running application: one made after another ended is followed anew.
    static QPointer<QCoreApplication> followed;
    if (qApp && followed != qApp) {
        followed = qApp;
        QObject::connect(qApp, &QApplication::focusChanged, qApp, [](QWidget*, QWidget* now) { settledFocus() = now; });
        settled = QApplication::focusWidget();
    }
    return settled;
}

// The object a StillCaret holds, if any.
QObject*& stillCaret()
{
    static QObject* object = nullptr;
    return object;
}

void tell(QAccessibleEvent* event)
{
    if (!reachesReaders(event))
        return;
    if (next)
        next(event);
    else if (QPlatformAccessibility* bridge = QGuiApplicationPrivate::platformIntegration()->accessibility())
        bridge->notifyAccessibilityUpdate(event);
    if (event->type() == QAccessible::TableModelChanged)
        TableChangesOnBus::tell(static_cast<QAccessibleTableModelChangeEvent*>(event));
}

} // namespace

void install()
{
    static const bool installed = (next = QAccessible::installUpdateHandler(tell), true);
    (void)installed;
    settledFocus(); // followed from the start, while no screen reader listens too
}

bool reachesReaders(const QAccessibleEvent* event)
{
    switch (event->type()) {
    case QAccessible::ObjectCreated:
    case QAccessible::ObjectDestroyed:
    case QAccessible::ObjectShow:
    case QAccessible::ObjectHide:
    case QAccessible::ParentChanged: return true;
    default: break;
    }
    QObject* object = event->object();
    if (object && object->isWidgetType() && !static_cast<const QWidget*>(object)->isVisible())
        return false;
    switch (event->type()) {
    case QAccessible::Focus:
        // Qt tells of a focus it gives without saying it changed (given for no reason) too.
        settledFocus() = object;
        break;
    case QAccessible::TextCaretMoved:
    case QAccessible::TextSelectionChanged:
        if (object && object == stillCaret())
            return false;
        // A field the focus leaves drops its selection on the way out (Qt deselects it), before the next control says
        // it has the focus: a reader still on the field would say "Text unselected." before that control's name.
        if (object && object == settledFocus() && object != QApplication::focusWidget())
            return false;
        return !object || object != QApplication::focusWidget() || object == settledFocus();
    default: break;
    }
    return true;
}

StillCaret::StillCaret(QObject* object) : previous_(std::exchange(stillCaret(), object)) {}

StillCaret::~StillCaret()
{
    stillCaret() = previous_;
}

} // namespace parlane::AccessibleEvents
