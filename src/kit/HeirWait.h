#pragma once
// Keeps a host's keyboard focus while its focused control goes or greys, until the heir by place can take it.
//
// The focus waits on the host itself, marking nothing, until the content has its new controls in place; then it goes
// to the control standing where the one that went stood (a greyed kit button there holds it greyed), else the nearest
// in reading order (FocusHeir::nearness), never to a destructive button or one that leads off the screen, never out of
// the host. When it had to go farther for want of a control in the place, the control it went to stands in: the focus
// comes back once a nearer control can take it, first of all the one that had it (even if what its work brought now
// stands where it stood), unless the user uses the stand-in. This holds whether the window is active or a question
// of ours stands in front of it. The host may send the focus elsewhere instead (setAway) and name a last stand-in
// for when its content has no control left (setLastStandIn).

#include <QObject>
#include <QPointer>
#include <QRect>

#include <functional>
#include <optional>

class QWidget;

namespace parlane {

class HeirWait : public QObject {
    Q_OBJECT
public:
    // Keeps `host`'s focus among the controls of `content` (null while it has none).
    HeirWait(QWidget* host, std::function<QWidget*()> content);
    ~HeirWait() override;

    // What the host does with the focus instead, asked at the start of each settling (`last` when no other follows;
    // `waiting` while the focus waits on the host): `sent` when it sent the focus away at once, which ends the wait;
    // else `ifNone`, when given, sends it away on this last settling should the focus wait with no control to go to.
    struct Away {
        bool sent = false;
        std::function<void()> ifNone;
    };
    void setAway(std::function<Away(bool last, bool waiting)> away);
    // The control that stands in, after every control of the content, when the content has none left for the focus.
    void setLastStandIn(std::function<QWidget*()> standIn);

    // Keeps the focus on the host when Qt would move it on from the focused control, switched off or hidden, along
    // the window's chain and so out of the host; whether it did. For the host's focusNextPrevChild.
    bool keepFromLeaving();
    // A render of the host's content: it may have put a control where the focus left one.
    void rendered();
    // Settles the focus once the events queued now are done.
    void settleSoon();
    // The focus went where it has to: no waiting, no stand-in.
    void end();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void follow(QWidget* now);
    void watch(QWidget* control);
    void dropStandIn();
    void forgetPlace();
    void keep(QWidget* leaving);
    void settle();

    QWidget* host_;
    std::function<QWidget*()> content_;
    std::function<Away(bool, bool)> away_;
    std::function<QWidget*()> lastStandIn_;
    // The host's control that holds the window's focus, watched for going while another window is in front.
    QPointer<QWidget> held_;
    // Where the control that lost the focus stood, while the focus waits on the host or on a stand-in for its
    // successor; the application's events are watched meanwhile for a control of the content coming back.
    std::optional<QRect> leftPlace_;
    // The control that lost the focus, while it may still take it back (greyed, not gone).
    QPointer<QWidget> leaver_;
    // Where the focus went for want of a control in that place, and how near it stands, until the user uses it.
    QPointer<QWidget> standIn_;
    int standInRank_ = 0;
    bool settling_ = false;
    bool settleAgain_ = false;
};

} // namespace parlane
