/*
 * Tests confirmResetOnboarding, an awaitable question that shows a modal box and resumes its
 * awaiting coroutine with true only for Reset Onboarding. Each test starts a coroutine that awaits
 * it and settles the loop so the box appears. It then answers the box, deletes its window or fires
 * a stop token, and waits for the coroutine to end. A window going away or a stop both count as
 * Cancel, and a token that is already stopped gives false without showing a box.
 */
#include "app/views/ResetOnboardingAlert.h"

#include "widgets/Widgets.h"
#include "support/Started.h"
#include "support/WaitUntil.h"

#include <QApplication>
#include <QCoro/QCoroTask>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

#include <stop_token>

#include <gtest/gtest.h>

using namespace parlane;
using namespace parlane::testing;

namespace {

// Returns the first visible box or null; the tests expect at most one at a time.
QMessageBox* visibleAlert()
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible())
            return box;
    return nullptr;
}

} // namespace

TEST(ResetOnboardingAlert, AsksAndResumesTheCallerWithTheAnswer)
{
    // Both answers run in one test, one pass per button, each with fresh state.
    for (const auto& [button, expected] : {std::pair{"Cancel", false}, std::pair{"Reset Onboarding", true}}) {
        bool finished = false;
        // Starts opposite to the expected answer, so a coroutine that never assigns it fails the
        // check.
        bool answer = !expected;
        // Named, so that the closure outlives its coroutine.
        const auto ask = [&]() -> QCoro::Task<void> {
            answer = co_await confirmResetOnboarding();
            finished = true;
        };
        auto asking = ask();
        settle();
        QMessageBox* box = visibleAlert();
        ASSERT_TRUE(box);
        // The box is up but the coroutine is still suspended, since the answer only arrives
        // through the event loop.
        EXPECT_FALSE(finished) << "the caller waits on the main loop";
        EXPECT_EQ(box->text(), "Reset onboarding?");
        EXPECT_EQ(box->informativeText(), "The setup guide will open again, so you can choose your engines, Style and "
                                          "permissions afresh.\n\nYour downloaded models, history and Styles are not "
                                          "affected.");
        QStringList buttons;
        for (auto* b : box->buttons())
            buttons << b->text();
        EXPECT_EQ(buttons, (QStringList{"Reset Onboarding", "Cancel"}));
        EXPECT_EQ(box->defaultButton()->text(), "Reset Onboarding");
        if (expected)
            shot(box, "reset-onboarding");
        ASSERT_TRUE(answerMessageBox(button));
        // Started takes over the suspended task so that waitUntil can poll for its end, running
        // deferred deletes while it waits.
        Started answered(std::move(asking));
        ASSERT_TRUE(waitUntil([&] { return answered.ended(); }, "the caller to hear the answer", DeferredDeletes::run));
        answered.get();
        EXPECT_TRUE(finished);
        EXPECT_EQ(answer, expected) << button;
        settle();
        // After a further settle no box remains, so the alert does not outlive its answer.
        EXPECT_EQ(visibleAlert(), nullptr);
    }
}

TEST(ResetOnboardingAlert, AnAlertThatGoesWithItsWindowAnswersNo)
{
    // Heap-allocated so that it can be deleted while the question is open; the alert goes with it
    // and the caller must hear false.
    auto* window = new QWidget;
    window->show();
    bool answer = true;
    const auto ask = [&]() -> QCoro::Task<void> { answer = co_await confirmResetOnboarding(window); };
    auto asking = ask();
    settle();
    ASSERT_TRUE(visibleAlert());
    delete window;
    Started answered(std::move(asking));
    ASSERT_TRUE(
        waitUntil([&] { return answered.ended(); }, "the caller to hear the window went", DeferredDeletes::run));
    answered.get();
    EXPECT_FALSE(answer);
}

TEST(ResetOnboardingAlert, AStopClosesTheAlertAsCancelAtOnce)
{
    QWidget window;
    window.show();
    std::stop_source quit;
    bool answer = true;
    const auto ask = [&]() -> QCoro::Task<void> { answer = co_await confirmResetOnboarding(&window, quit.get_token()); };
    auto asking = ask();
    settle();
    QPointer<QMessageBox> box = visibleAlert();
    ASSERT_TRUE(box);
    quit.request_stop();
    // QPointer turns null if the box was destroyed, so this passes whether the stop hid or deleted
    // it, but only if that happened inside request_stop, before any loop turn.
    EXPECT_FALSE(box && box->isVisible()) << "closed at once, not after the quit's wait";
    Started answered(std::move(asking));
    ASSERT_TRUE(waitUntil([&] { return answered.ended(); }, "the caller to hear Cancel", DeferredDeletes::run));
    answered.get();
    EXPECT_FALSE(answer);

    // Already stopped: nothing is asked.
    bool asked = true;
    // The token was stopped above, so this call must answer false without putting up a box.
    const auto late = [&]() -> QCoro::Task<void> { asked = co_await confirmResetOnboarding(&window, quit.get_token()); };
    Started lateAnswer(late());
    ASSERT_TRUE(waitUntil([&] { return lateAnswer.ended(); }, "the stopped question to answer", DeferredDeletes::run));
    lateAnswer.get();
    EXPECT_FALSE(asked);
    EXPECT_EQ(visibleAlert(), nullptr);
}
