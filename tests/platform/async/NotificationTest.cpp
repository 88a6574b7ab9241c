/*
 * Tests NotificationCenter and Observable. Observers are matched by name and always called on the
 * main thread. A post from the main thread reaches them before `post` returns, while a post from
 * another thread arrives once the main queue is drained. Observable calls its observers only when
 * a set changes the value.
 */
#include "platform/async/MainThread.h"
#include "platform/async/NotificationCenter.h"
#include "platform/async/Observable.h"

#include <gtest/gtest.h>

#include <thread>

using namespace parlane::platform;

TEST(NotificationCenter, DeliversByNameOnMainThreadUntilDisconnected)
{
    NotificationCenter center;
    std::vector<std::string> screens;
    bool onMain = false;
    auto observer = center.addObserver("parlane.showStudioScreen", [&](const Notification& n) {
        screens.push_back(n.userInfo.value("screen").toString().toStdString());
        onMain = isMainThread();
    });
    center.post("parlane.showStudioScreen", {{"screen", "History"}});
    // No observer has this name, so nothing is recorded.
    center.post("parlane.openOnboarding");
    EXPECT_EQ(screens, std::vector<std::string>{"History"});

    std::thread([&] { center.post("parlane.showStudioScreen", {{"screen", "Models"}}); }).join();
    // The post from the other thread is queued to the main thread and only arrives with this
    // drain.
    drainMainQueue();
    EXPECT_EQ(screens, (std::vector<std::string>{"History", "Models"}));
    EXPECT_TRUE(onMain);

    observer.disconnect();
    center.post("parlane.showStudioScreen", {{"screen", "Styles"}});
    EXPECT_EQ(screens.size(), 2u);
}

TEST(Observable, NotifiesOnlyRealChanges)
{
    Observable<int> phase(0);
    std::vector<int> seen;
    auto connection = phase.observe([&](const int& v) { seen.push_back(v); });
    // `set` returns whether the value changed. Setting an equal value returns false and skips the
    // observer, and so does assigning 2 again below.
    EXPECT_FALSE(phase.set(0));
    EXPECT_TRUE(phase.set(2));
    phase = 2;
    phase = 3;
    EXPECT_EQ(seen, (std::vector<int>{2, 3}));
    EXPECT_EQ(phase.get(), 3);
}
