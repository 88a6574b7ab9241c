/*
 * Speaks a notice widget's text when the notice shows again, or when changed() is called for it,
 * but only while armed. Arming happens a turn after construction, a show of the window while
 * unarmed, or a reparenting, and reflects whether the notice's window is visible then; a hide of
 * the window by the program disarms. The voice is the notice's child and watches both the notice
 * and its current window.
 */
#include "kit/NoticeVoice.h"

#include "kit/Announcer.h"

#include <QAccessible>
#include <QEvent>
#include <QTimer>
#include <QWidget>

namespace parlane {

NoticeVoice::NoticeVoice(QWidget* notice, std::function<QString()> text)
    : QObject(notice), notice_(notice), text_(std::move(text))
{
    notice_->installEventFilter(this);
    armSoon();
}

void NoticeVoice::attach(QWidget* notice, std::function<QString()> text)
{
    new NoticeVoice(notice, std::move(text));
}

void NoticeVoice::changed(QWidget* notice)
{
    // Only a voice attached directly to this notice is found; without one, or while unarmed,
    // nothing is said.
    if (auto* voice = notice->findChild<NoticeVoice*>(QString(), Qt::FindDirectChildrenOnly); voice && voice->armed_)
        voice->speak();
}

void NoticeVoice::armSoon()
{
    // A turn later the notice stands in its window, and what came up with the window has come.
    QTimer::singleShot(0, this, [this] {
        QWidget* window = notice_->window();
        if (window != watchedWindow_) {
            if (watchedWindow_)
                watchedWindow_->removeEventFilter(this);
            watchedWindow_ = window;
            window->installEventFilter(this);
            connect(window, &QObject::destroyed, this, [this] { watchedWindow_ = nullptr; });
        }
        // A notice that came up with its window is not spoken for that first show; it only arms.
        armed_ = window->isVisible();
    });
}

bool NoticeVoice::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (watched == watchedWindow_) {
        // Minimizing is spontaneous and keeps the voice armed, so the notice speaks when the
        // window returns.
        if (type == QEvent::Hide && !event->spontaneous())
            armed_ = false;
        else if (type == QEvent::Show && !armed_)
            armSoon();
        else if (type == QEvent::ParentChange)
            armSoon();
    } else if (watched == notice_) {
        // A window coming back from the taskbar brings back what it showed.
        if (type == QEvent::Show && armed_ && !event->spontaneous())
            speak();
        else if (type == QEvent::ParentChange)
            armSoon();
    }
    return false;
}

void NoticeVoice::speak()
{
    // Nothing is said while the notice is hidden, accessibility is inactive, or the text is blank.
    if (!notice_->isVisible() || !QAccessible::isActive())
        return;
    const QString text = text_();
    if (text.trimmed().isEmpty())
        return;
    QAccessibleEvent alert(notice_, QAccessible::Alert);
    QAccessible::updateAccessibility(&alert);
    Announcer::say(notice_, text);
}

} // namespace parlane
