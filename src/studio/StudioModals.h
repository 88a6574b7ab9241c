#pragma once
// The dialogs over one studio window, one at a time: the start-up notices first, then the onboarding sheet. Each
// waits until the window is on screen and the one before it has closed, so that none opens under the window and no
// two fight over the front. The one up is a window-modal child of the window and stays in front of it: raised when
// the blocked window is activated, as Qt tells and again whenever the window manager names the blocked window
// active (it may drop the dialog's activation asked for before it acted), put back when minimised on its own (a
// window manager may offer that for any window), and brought forward with the window. Where Qt is left with none of
// its windows active while the server's focus is on the window or a dialog over it, Qt hears which has it. The
// shortcuts of the actions given to it (Quit) work from every modal dialog over the window, although the window they
// belong to is blocked; no action joins a dialog's or a menu's own list. Main thread.

#include <QDialog>
#include <QObject>
#include <QPointer>

#include <functional>
#include <vector>

class QAction;

namespace parlane {

class StudioModals : public QObject {
    Q_OBJECT
public:
    // Lower ranks show first; the same rank in the order presented.
    enum class Rank { notice, sheet };

    // The queue of `window` (a top-level widget), made on first use as its child.
    static StudioModals& of(QWidget* window);

    // Opens `dialog` (a child of the window's widgets) when its turn comes, through `show` (its open() when empty).
    // A dialog that finishes, or goes before its turn, leaves the queue. A notice presented while the sheet is up
    // opens over the sheet at once (as its child).
    void present(QDialog* dialog, Rank rank = Rank::notice, std::function<void()> show = {});
    // The dialog up, if any.
    QDialog* front() const { return qobject_cast<QDialog*>(front_.data()); }
    // Dialogs waiting for their turn.
    std::size_t waiting() const { return pending_.size(); }
    // Brings the dialog up forward with the window, which the caller has just shown: shown again if minimised,
    // raised and made active, or the dialog stacked over it. False when no dialog is up: the window itself is then
    // the one to activate (asked of the window while a dialog is up, a window manager may focus the blocked window).
    bool bringForward();
    // Makes `action`'s shortcut work while any modal dialog over the window is up.
    void keepReachable(QAction* action);
    // Closes every modal dialog over the window as Cancel (rejected), the topmost first: what closing the window
    // does before it goes. A dialog that ignores a rejection (the onboarding sheet) stays.
    void closeAll();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit StudioModals(QWidget* window);
    bool windowOnScreen() const;
    void scheduleNext();
    void showNext();
    bool windowMinimised() const;
    // The topmost dialog over the window, which takes the focus.
    QWidget* topDialog() const;
    void raiseFront(bool evenIfActive);
    // Brings the dialog up forward when the window manager names active (`active`) a window it blocks.
    void followManager(unsigned long active);
    // Tells Qt of the window (or dialog over it) that holds the server's focus, where Qt takes none of ours active.
    void followServerFocus();
    // Gives `dialog` a shortcut of its own for each action kept reachable.
    void reach(QWidget* dialog);

    // Held as widgets: a dialog being destroyed is a widget no longer, and reading it back as a dialog is undefined.
    struct Pending {
        QPointer<QWidget> dialog;
        const QObject* id; // the same, for comparing once it is being destroyed
        Rank rank;
        std::function<void()> show;
    };

    QWidget* window_;
    std::vector<Pending> pending_;
    QPointer<QWidget> front_;
    const QObject* frontID_ = nullptr;
    Rank frontRank_ = Rank::notice;
    std::vector<QPointer<QAction>> reachable_;
    bool scheduled_ = false;
};

} // namespace parlane
