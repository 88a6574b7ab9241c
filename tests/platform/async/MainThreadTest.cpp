#include "platform/async/MainThread.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>

#include <string>
#include <vector>

using namespace parlane::platform;

// Qt deletes posted events undelivered when the application object goes (and when asked to remove them): the
// post whose event went is dropped, and every later post still runs, in its own turn.
TEST(MainThread, APostWhoseEventQtDiscardedNeverDelaysTheLaterOnes)
{
    drainMainQueue();
    std::vector<std::string> ran;
    postToMain([&ran] { ran.push_back("discarded"); });
    QCoreApplication::removePostedEvents(nullptr, QEvent::User);
    postToMain([&ran] { ran.push_back("first"); });
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(ran, (std::vector<std::string>{"first"}));
    postToMain([&ran] { ran.push_back("second"); });
    drainMainQueue();
    EXPECT_EQ(ran, (std::vector<std::string>{"first", "second"}));
}

TEST(MainThread, PostsFromOneThreadRunOnceInTheirOrder)
{
    std::vector<int> ran;
    for (int i = 0; i < 100; ++i)
        postToMain([&ran, i] { ran.push_back(i); });
    drainMainQueue();
    ASSERT_EQ(ran.size(), 100u);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(ran[i], i);
}
