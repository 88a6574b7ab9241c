#pragma once
// How many times each pane host built its content, seen from outside: every build adds a new widget to the host.
// Make it before the hosts it counts.

#include "kit/PaneHost.h"

#include <QApplication>
#include <QChildEvent>

#include <map>

namespace parlane::testing {

class PaneBuilds : public QObject {
public:
    PaneBuilds() { qApp->installEventFilter(this); }

    int of(const PaneHost* host) const
    {
        const auto found = counts_.find(host);
        return found == counts_.end() ? 0 : found->second;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::ChildAdded || !static_cast<QChildEvent*>(event)->child()->isWidgetType() ||
            !qobject_cast<PaneHost*>(watched))
            return false;
        // A host made later at the same address starts from none.
        if (counts_.find(watched) == counts_.end())
            connect(watched, &QObject::destroyed, this, [this, watched] { counts_.erase(watched); });
        ++counts_[watched];
        return false;
    }

private:
    std::map<const QObject*, int> counts_;
};

} // namespace parlane::testing
