/*
 * Keeps one Signal per notification name, made when that name gets its first observer. A post
 * delivers to that name's observers on the main thread only: at once when posted from it,
 * otherwise later through postToMain.
 */
#include "platform/async/NotificationCenter.h"

#include "platform/async/MainThread.h"

namespace parlane::platform {

NotificationCenter& NotificationCenter::defaultCenter()
{
    // Never deleted, so it is still there for posts that arrive late.
    static NotificationCenter* center = new NotificationCenter;
    return *center;
}

Connection NotificationCenter::addObserver(const std::string& name, std::function<void(const Notification&)> observer)
{
    auto& signal = signals_[name];
    if (!signal)
        signal = std::make_shared<Signal<const Notification&>>();
    return signal->connect(std::move(observer));
}

void NotificationCenter::post(const std::string& name, QVariantMap userInfo, const void* object)
{
    Notification notification{name, std::move(userInfo), object};
    // A post from another thread never touches signals_. It copies the notification into the
    // queued call and leaves the lookup to deliver on the main thread.
    if (isMainThread())
        deliver(notification);
    else
        postToMain([this, notification] { deliver(notification); });
}

void NotificationCenter::deliver(const Notification& notification)
{
    auto it = signals_.find(notification.name);
    if (it == signals_.end())
        return;
    auto signal = it->second; // stays alive even if an observer adds names meanwhile
    signal->notify(notification);
}

} // namespace parlane::platform
