#pragma once
// In-process notifications by name ("parlane.…") with a user-info map, delivered on the main thread.

#include "platform/async/Signal.h"

#include <QVariantMap>

#include <map>
#include <string>

namespace parlane::platform {

struct Notification {
    std::string name;
    QVariantMap userInfo;
    const void* object = nullptr; // the poster, when it names itself
};

class NotificationCenter {
public:
    // The process's one centre.
    static NotificationCenter& defaultCenter();

    // Calls `observer` for each notification of that name until the connection is dropped.
    [[nodiscard]] Connection addObserver(const std::string& name, std::function<void(const Notification&)> observer);

    // On the main thread, observers run before post returns; from another thread they run later on the main thread.
    void post(const std::string& name, QVariantMap userInfo = {}, const void* object = nullptr);

private:
    void deliver(const Notification& notification);
    std::map<std::string, std::shared_ptr<Signal<const Notification&>>> signals_;
};

} // namespace parlane::platform
