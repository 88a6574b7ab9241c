#include "studio/StudioModals.h"

#include "platform/workspace/ActiveWindowChanges.h"
#include "platform/workspace/DesktopPresence.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QShortcut>
#include <QWindow>
#include <qpa/qwindowsysteminterface.h>

#include <algorithm>

namespace parlane {

namespace {

// Whether `widget` sits over `window`: its parents lead there.
bool isOver(const QWidget* widget, const QWidget* window)
{
    for (const QWidget* up = widget->parentWidget(); up; up = up->parentWidget())
        if (up == window)
            return true;
    return false;
}

// The topmost modal dialog stacked over `dialog`, else `dialog` itself.
QWidget* topOver(QWidget* dialog)
{
    QWidget* top = QApplication::activeModalWidget();
    return top && isOver(top, dialog) ? top : dialog;
}

// How many parents lead from `widget` to the top.
int depth(const QWidget* widget)
{
    int levels = 0;
    for (const QWidget* up = widget->parentWidget(); up; up = up->parentWidget())
        ++levels;
    return levels;
}

// The visible modal windows over `window`.
std::vector<QWidget*> modalsOver(const QWidget* window)
{
    std::vector<QWidget*> found;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->isVisible() && widget->isModal() && isOver(widget, window))
            found.push_back(widget);
    return found;
}

// Marks the shortcut a dialog was given for an action.
constexpr const char* kReaches = "parlaneReaches";

} // namespace

StudioModals& StudioModals::of(QWidget* window)
{
    if (auto* existing = window->findChild<StudioModals*>(QString(), Qt::FindDirectChildrenOnly))
        return *existing;
    return *new StudioModals(window);
}

StudioModals::StudioModals(QWidget* window) : QObject(window), window_(window)
{
    // The application's filter hears every object: the window, its handle, and dialogs over it from anywhere in
    // it as they show. A filter on any of them as well would hear each event twice.
    QCoreApplication::instance()->installEventFilter(this);
    // The manager's own word: it may act on the focus after Qt has told of it, and drop the dialog's activation
    // asked for then (as for a window going away), leaving the blocked window active with no word to Qt.
    new platform::ActiveWindowChanges(this, [this](unsigned long active) { followManager(active); });
    // Qt's xcb takes its focus window hiding (a dialog over the window) as the focus leaving until a FocusIn comes.
    // The server sends none where its focus is on the window already (given back by the window manager before Qt had
    // passed it on to the dialog): Qt then has none of ours active while keys reach the window. A turn later, so
    // that a FocusIn on its way is heard first.
    connect(qGuiApp, &QGuiApplication::focusWindowChanged, this, [this](QWindow* now) {
        if (!now)
            QMetaObject::invokeMethod(this, [this] { followServerFocus(); }, Qt::QueuedConnection);
    });
}

void StudioModals::followServerFocus()
{
    if (QGuiApplication::focusWindow() || QGuiApplication::platformName() != QStringLiteral("xcb") ||
        !window_->isVisible() || !window_->testAttribute(Qt::WA_WState_Created))
        return;
    QWidget* held = platform::holdsInputFocus(window_->winId()) ? window_ : nullptr;
    for (QWidget* modal : modalsOver(window_))
        if (!held && modal->testAttribute(Qt::WA_WState_Created) && platform::holdsInputFocus(modal->winId()))
            held = modal;
    if (!held)
        return;
    // Blocked, it passes the focus on to the dialog in front, through the window manager.
    if (QWidget* top = QApplication::activeModalWidget(); top && top != held && isOver(top, window_)) {
        top->raise();
        top->activateWindow();
        return;
    }
    QWindowSystemInterface::handleWindowActivated(held->windowHandle(), Qt::ActiveWindowFocusReason);
}

void StudioModals::followManager(unsigned long active)
{
    // The manager names the window once it has the server's focus, which may be after Qt gave up waiting for it.
    followServerFocus();
    if (!front_ || !front_->isVisible() || active == 0)
        return;
    const auto named = [active](const QWidget* widget) {
        return widget->testAttribute(Qt::WA_WState_Created) && widget->winId() == active;
    };
    // The blocked window, or a dialog under the topmost one (the sheet under a message): Qt passes the focus on
    // from neither.
    bool blocked = named(window_);
    for (const QWidget* modal : modalsOver(window_))
        blocked = blocked || (modal != topDialog() && named(modal));
    if (blocked)
        raiseFront(true);
}

bool StudioModals::windowOnScreen() const
{
    const QWindow* handle = window_->windowHandle();
    return window_->isVisible() && handle && handle->isExposed();
}

void StudioModals::present(QDialog* dialog, Rank rank, std::function<void()> show)
{
    if (!show)
        show = [dialog] { dialog->open(); };
    // Compared as objects: on `destroyed` the dialog is half gone.
    const QObject* const id = dialog;
    const auto gone = [this, id] {
        std::erase_if(pending_, [id](const Pending& p) { return p.id == id || p.dialog.isNull(); });
        if (frontID_ == id || front_.isNull()) {
            front_ = nullptr;
            frontID_ = nullptr;
        }
        scheduleNext();
    };
    connect(dialog, &QDialog::finished, this, gone);
    connect(dialog, &QObject::destroyed, this, gone);
    // A notice never waits behind the sheet, which may stay up a long while: it opens over it at once.
    if (front_ && rank < frontRank_) {
        QWidget* over = topOver(front_);
        dialog->setParent(over, dialog->windowFlags());
        show();
        return;
    }
    const auto after = std::ranges::find_if(pending_, [rank](const Pending& p) { return p.rank > rank; });
    pending_.insert(after, Pending{dialog, id, rank, std::move(show)});
    scheduleNext();
}

void StudioModals::scheduleNext()
{
    if (scheduled_)
        return;
    scheduled_ = true;
    // A turn later, so that whatever else hears a dialog finish (a notice that presents the next one) has done so
    // before the next turn is chosen.
    QMetaObject::invokeMethod(
        this,
        [this] {
            scheduled_ = false;
            showNext();
            // A dialog that closes while the manager has the blocked window active (the dialog's own activation lost)
            // leaves no focus to fall back on: the next one up takes it.
            followManager(platform::managerActiveWindow());
        },
        Qt::QueuedConnection);
}

void StudioModals::showNext()
{
    std::erase_if(pending_, [](const Pending& p) { return p.dialog.isNull(); });
    if (front_ || pending_.empty())
        return;
    // Not before the window manager has the window: a dialog mapped first is stacked under it.
    if (!windowOnScreen())
        return;
    Pending next = std::move(pending_.front());
    pending_.erase(pending_.begin());
    front_ = next.dialog;
    frontID_ = next.id;
    frontRank_ = next.rank;
    next.show();
}

bool StudioModals::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::Expose:
    case QEvent::Show:
        if (watched == window_ || watched == window_->windowHandle()) {
            if (!front_ && !pending_.empty())
                scheduleNext();
        } else if (event->type() == QEvent::Show && watched->isWidgetType()) {
            // Modal windows only: a menu lists the actions it holds, and a window that blocks nothing leaves the
            // action itself reachable.
            auto* widget = static_cast<QWidget*>(watched);
            if (widget->isWindow() && widget->isModal() && isOver(widget, window_))
                reach(widget);
        }
        break;
    case QEvent::WindowActivate:
        // Some window managers give the focus to a window clicked while blocked by its own dialog. Qt may tell of
        // it after the manager has moved on (to the dialog, or minimised both): acting then would undo that.
        if (watched == window_ && front_ && front_->isVisible() && platform::holdsInputFocus(window_->winId()))
            raiseFront(false);
        break;
    case QEvent::WindowStateChange:
        if (watched == front_.data() && front_->isMinimized())
            // A turn later: a window manager that minimises the window minimises its dialogs with it, and only a
            // dialog minimised alone comes back.
            QMetaObject::invokeMethod(
                this,
                [this] {
                    if (front_ && !windowMinimised())
                        raiseFront(false);
                },
                Qt::QueuedConnection);
        break;
    default:
        break;
    }
    return false;
}

bool StudioModals::windowMinimised() const
{
    // Qt may hear of the window's minimising after the dialog's: the window manager's word counts.
    return window_->isMinimized() ||
        (window_->testAttribute(Qt::WA_WState_Created) && platform::isIconic(window_->winId()));
}

bool StudioModals::bringForward()
{
    if (!front_ || !front_->isVisible())
        return false;
    // Asked even where Qt still takes the dialog for the active window: it may not have heard of a minimise.
    raiseFront(true);
    return true;
}

QWidget* StudioModals::topDialog() const
{
    // A message stacked over the dialog up, or a question a screen opened over the window (an unsaved edit asked
    // about by a quit) while it was up.
    QWidget* top = QApplication::activeModalWidget();
    return top && isOver(top, window_) ? top : front_.data();
}

void StudioModals::raiseFront(bool evenIfActive)
{
    if (front_->isMinimized())
        front_->showNormal();
    front_->raise();
    QWidget* top = topDialog();
    if (top != front_)
        top->raise();
    if (evenIfActive || !top->isActiveWindow())
        top->activateWindow();
}

void StudioModals::keepReachable(QAction* action)
{
    reachable_.emplace_back(action);
    std::erase_if(reachable_, [](const QPointer<QAction>& kept) { return !kept; });
    for (QWidget* dialog : modalsOver(window_))
        reach(dialog);
}

void StudioModals::reach(QWidget* dialog)
{
    const auto shortcuts = dialog->findChildren<QShortcut*>(QString(), Qt::FindDirectChildrenOnly);
    for (const auto& action : reachable_) {
        if (!action || action->shortcut().isEmpty())
            continue;
        const auto given = std::ranges::find_if(shortcuts, [&](const QShortcut* shortcut) {
            return shortcut->property(kReaches).value<QObject*>() == action.data();
        });
        if (given != shortcuts.end())
            continue;
        // The window's own shortcut: the blocked window's action never meets it, so the two never clash.
        auto* shortcut = new QShortcut(action->shortcut(), dialog);
        shortcut->setContext(Qt::WindowShortcut);
        shortcut->setProperty(kReaches, QVariant::fromValue<QObject*>(action.data()));
        connect(shortcut, &QShortcut::activated, action.data(), [action = action] {
            if (action && action->isEnabled())
                action->trigger();
        });
    }
}

void StudioModals::closeAll()
{
    auto dialogs = modalsOver(window_);
    std::ranges::stable_sort(dialogs, std::greater<>(), depth);
    std::vector<QPointer<QWidget>> kept(dialogs.begin(), dialogs.end());
    for (const auto& dialog : kept)
        // One closing may take others with it.
        if (auto* closing = qobject_cast<QDialog*>(dialog.data()); closing && closing->isVisible())
            closing->reject();
}

} // namespace parlane
