/*
 * Checks that a TerminationSignals listener takes SIGTERM, SIGINT and SIGHUP and hands each to its
 * callback later, on the main loop, rather than inside the signal handler. It also checks that
 * only one instance holds the handlers at a time, and that the handlers in place before it come
 * back once it is destroyed. A Quit event is heard through the same callback, and the loop keeps
 * running until the callback itself exits. A hang-up ignored before the listener was made stays
 * ignored.
 */
#include "platform/async/TerminationSignals.h"

#include "support/MainLoop.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>

#include <csignal>
#include <vector>

using namespace parlane::platform;
using parlane::testing::waitUntil;

TEST(TerminationSignals, EachSignalReachesTheMainLoopAndTheOldHandlersComeBack)
{
    // SIGTERM's handler before any listener exists, read with a null new action so that nothing is
    // changed; it is compared with the one read after the scope ends.
    struct sigaction before = {};
    ::sigaction(SIGTERM, nullptr, &before);
    {
        std::vector<int> heard;
        TerminationSignals listener([&](int signal) { heard.push_back(signal); });
        ASSERT_TRUE(listener.isListening());
        TerminationSignals second([](int) {});
        // A second instance made while the first lives gets no handlers, and the shared ones stay
        // with the first.
        EXPECT_FALSE(second.isListening()) << "one instance owns the handlers";

        ::raise(SIGTERM);
        // Straight after raise() the callback has not run; only waitUntil, which lets the loop
        // turn, delivers it.
        EXPECT_TRUE(heard.empty()) << "the handler only wakes the loop";
        ASSERT_TRUE(waitUntil([&] { return heard.size() == 1; }, "the signal on the main loop"));
        ::raise(SIGINT);
        ASSERT_TRUE(waitUntil([&] { return heard.size() == 2; }, "the second signal"));
        ::raise(SIGHUP);
        ASSERT_TRUE(waitUntil([&] { return heard.size() == 3; }, "the third signal"));
        // The signals arrive in the order they were raised, each one once.
        EXPECT_EQ(heard, (std::vector<int>{SIGTERM, SIGINT, SIGHUP}));
    }
    struct sigaction after = {};
    ::sigaction(SIGTERM, nullptr, &after);
    // Destroying the listener put back the handler that was read at the start.
    EXPECT_EQ(after.sa_handler, before.sa_handler);
    TerminationSignals again([](int) {});
    EXPECT_TRUE(again.isListening()) << "the handlers are free again once the first has gone";
}

// The session manager's end and QCoreApplication::quit() reach the application as a Quit event, which would end the
// loop at once: it is heard instead, on the loop, which runs on until the quit that was asked for ends it.
TEST(TerminationSignals, AQuitEventIsHeardAndTheLoopRunsOn)
{
    std::vector<int> heard;
    TerminationSignals listener([&](int signal) {
        heard.push_back(signal);
        // Only the second call exits, with code 7, so the first Quit event must not have ended the
        // loop.
        if (heard.size() == 2)
            QCoreApplication::exit(7);
    });
    ASSERT_TRUE(listener.isListening());
    const int code = parlane::testing::runMainLoop([&] {
        // A posted Quit event and quit() make two Quit events, each heard as kQuitEvent.
        QCoreApplication::postEvent(QCoreApplication::instance(), new QEvent(QEvent::Quit));
        QCoreApplication::quit();
        EXPECT_TRUE(heard.empty()) << "heard on the loop, not inside the caller";
    });
    EXPECT_EQ(code, 7) << "the Quit event ended the loop";
    EXPECT_EQ(heard, (std::vector<int>{TerminationSignals::kQuitEvent, TerminationSignals::kQuitEvent}));
}

TEST(TerminationSignals, AHangUpIgnoredAtTheStartStaysIgnored)
{
    // SIGHUP is set to SIG_IGN before the listener exists, and the earlier action is kept in
    // before.
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction before = {};
    ::sigaction(SIGHUP, &ignore, &before);
    {
        std::vector<int> heard;
        TerminationSignals listener([&](int signal) { heard.push_back(signal); });
        ::raise(SIGHUP);
        ::raise(SIGTERM);
        // The wait ends at the first signal heard. SIGHUP was raised first, so had it been heard
        // it would head the list and the check below would fail.
        ASSERT_TRUE(waitUntil([&] { return !heard.empty(); }, "the signal after the hang-up"));
        EXPECT_EQ(heard, std::vector<int>{SIGTERM}) << "nohup asked the process to outlive its terminal";
    }
    struct sigaction after = {};
    ::sigaction(SIGHUP, &before, &after);
    EXPECT_EQ(after.sa_handler, SIG_IGN);
}
