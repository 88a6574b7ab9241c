// Waiting, on the host, for the control that takes the place of the focused one that went or greyed.
#include "kit/HeirWait.h"

#include "kit/FocusHeir.h"
#include "kit/StudioButton.h"
#include "kit/TabOrder.h"

#include <QApplication>
#include <QWidget>

#include <tuple>
#include <utility>

namespace parlane {
namespace {

// A control the focus may go to: one that Tab reaches, shown, enabled, neither destructive nor leading off the
// screen.
bool takesKeptFocus(const QWidget* widget)
{
    if (!isTabStop(widget))
        return false;
    const auto* button = qobject_cast<const StudioButton*>(widget);
    return !(button && (button->destroys() || button->leavesScreen()));
}

// A greyed kit button that could keep the focus as it would had it greyed with the focus on it.
StudioButton* greyedButton(QWidget* widget)
{
    auto* button = qobject_cast<StudioButton*>(widget);
    if (!button || button->isEnabled() || !button->disabledState() || !button->isVisible() ||
        !(button->focusPolicy() & Qt::TabFocus) || button->destroys() || button->leavesScreen())
        return nullptr;
    return button;
}

// Farther than any control of the content: the last stand-in.
constexpr int kLastStandInRank = 5;

} // namespace

HeirWait::HeirWait(QWidget* host, std::function<QWidget*()> content) : host_(host), content_(std::move(content))
{
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { follow(now); });
}

HeirWait::~HeirWait()
{
    qApp->removeEventFilter(this);
}

void HeirWait::setAway(std::function<Away(bool, bool)> away)
{
    away_ = std::move(away);
}

void HeirWait::setLastStandIn(std::function<QWidget*()> standIn)
{
    lastStandIn_ = std::move(standIn);
}

bool HeirWait::keepFromLeaving()
{
    // The window's focus, not the application's: a question may be in front.
    QWidget* focus = host_->window()->focusWidget();
    if (!focus || focus == host_ || !host_->isAncestorOf(focus) || !host_->isVisible() ||
        (focus->isVisible() && focus->isEnabled()))
        return false;
    keep(focus);
    return true;
}

void HeirWait::rendered()
{
    if (leftPlace_)
        settleSoon();
}

void HeirWait::end()
{
    dropStandIn();
    forgetPlace();
}

bool HeirWait::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::EnabledChange || event->type() == QEvent::Show) {
        // A control of the content switched on or shown while the focus waits for one in its place.
        const auto* widget = qobject_cast<const QWidget*>(watched);
        QWidget* content = content_();
        if (leftPlace_ && widget && widget->isEnabled() && content && content->isAncestorOf(widget))
            settleSoon();
    } else if (event->type() == QEvent::Hide && watched == held_ && !event->spontaneous() &&
               held_ == host_->window()->focusWidget() && host_->isVisible()) {
        // Qt moves nothing when the window is not the active one; in the active one this comes first.
        keep(held_);
    } else if ((event->type() == QEvent::KeyPress || event->type() == QEvent::MouseButtonPress) &&
               watched == standIn_) {
        // Used where it went: it stays there.
        end();
    }
    return QObject::eventFilter(watched, event);
}

void HeirWait::follow(QWidget* now)
{
    // Focus going to another window leaves this window's focus where it was.
    if (!now || now->window() != host_->window())
        return;
    if (standIn_ && now != standIn_)
        end();
    watch(now != host_ && host_->isAncestorOf(now) ? now : nullptr);
}

void HeirWait::watch(QWidget* control)
{
    if (held_ == control)
        return;
    QWidget* was = held_;
    held_ = control;
    if (control)
        control->installEventFilter(this);
    if (was && was != standIn_)
        was->removeEventFilter(this);
}

void HeirWait::forgetPlace()
{
    leftPlace_.reset();
    leaver_ = nullptr;
    qApp->removeEventFilter(this);
}

void HeirWait::dropStandIn()
{
    QWidget* was = std::exchange(standIn_, nullptr);
    if (was && was != held_)
        was->removeEventFilter(this);
}

void HeirWait::keep(QWidget* leaving)
{
    // The focus waits on the host, marking nothing, until the content has its new controls in place.
    const QRect place = FocusHeir::placeIn(host_, leaving);
    host_->setFocus(Qt::OtherFocusReason);
    watch(nullptr);
    dropStandIn();
    leftPlace_ = place;
    leaver_ = leaving;
    // The content may bring a control back by its own render, which the host's owner does not follow.
    qApp->installEventFilter(this);
    settleSoon();
}

void HeirWait::settleSoon()
{
    // A render during the wait may add controls that show only after it: one more settling follows then.
    if (settling_) {
        settleAgain_ = true;
        return;
    }
    settling_ = true;
    // A control added now shows on a later turn of the loop, the one after which the focus moves on.
    QMetaObject::invokeMethod(
        this, [this] { QMetaObject::invokeMethod(this, &HeirWait::settle, Qt::QueuedConnection); },
        Qt::QueuedConnection);
}

void HeirWait::settle()
{
    settling_ = false;
    const bool last = !std::exchange(settleAgain_, false);
    if (!last)
        settleSoon();
    QWidget* focus = host_->window()->focusWidget();
    const bool waiting = focus == host_;
    const Away away = away_ ? away_(last, waiting) : Away{};
    if (away.sent) {
        end();
        return;
    }
    QWidget* content = content_();
    if (!leftPlace_ || !content || !host_->isVisible()) {
        if (waiting && away.ifNone)
            away.ifNone();
        return;
    }
    // Something else took the focus meanwhile (a click, a key, the host's owner).
    if (!waiting && (!standIn_ || focus != standIn_)) {
        forgetPlace();
        return;
    }
    // The new controls in their places.
    QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    // The control that had the focus, switched on again, wherever it stands now: what the user left it on.
    const bool leaverBack = leaver_ && content->isAncestorOf(leaver_) && takesKeptFocus(leaver_);
    QWidget* nearest = leaverBack ? leaver_.data() : nullptr;
    FocusHeir::Nearness best{0, 0, 0};
    for (QWidget* w = content->nextInFocusChain(); !leaverBack && w != content; w = w->nextInFocusChain()) {
        if (!content->isAncestorOf(w))
            continue;
        const auto near = FocusHeir::nearness(FocusHeir::placeIn(host_, w), *leftPlace_);
        // A greyed button in the very place (a download's "Downloading…" where "Download" stood) holds it there.
        if (!takesKeptFocus(w) && !(std::get<0>(near) == 0 && greyedButton(w)))
            continue;
        if (!nearest || near < best) {
            nearest = w;
            best = near;
        }
    }
    if (!nearest && waiting && away.ifNone) {
        forgetPlace();
        away.ifNone();
        return;
    }
    // No control of the content can keep it once all is in place: the last stand-in does, never nowhere.
    if (!nearest && waiting && last && lastStandIn_)
        if (QWidget* standIn = lastStandIn_(); standIn && takesKeptFocus(standIn)) {
            nearest = standIn;
            best = {kLastStandInRank, 0, 0};
        }
    // Nothing in the content takes it yet; a stand-in keeps it until a nearer control can, or the one that had it.
    const int rank = nearest ? std::get<0>(best) : 0;
    if (!nearest || (!waiting && (nearest == focus || (!leaverBack && rank >= standInRank_))))
        return;
    // A control that grew over the place of one only switched off (a run's result over its Run) stands in for it.
    const bool leaverAwaited = !leaverBack && leaver_ && content->isAncestorOf(leaver_) &&
        leaver_->isVisibleTo(content);
    // Moving the focus ends the stand-in's watch (follow), which would forget the place: the old one goes first.
    if (nearest != standIn_)
        dropStandIn();
    if (StudioButton* greyed = greyedButton(nearest))
        greyed->holdFocusGreyed();
    else
        nearest->setFocus(Qt::OtherFocusReason);
    // The active window says so through focusChanged; another one does not.
    watch(host_->isAncestorOf(nearest) ? nearest : nullptr);
    dropStandIn();
    if (rank > 0 || leaverAwaited) {
        standIn_ = nearest;
        standInRank_ = rank;
        nearest->installEventFilter(this);
    } else {
        forgetPlace();
    }
}

} // namespace parlane
