/*
 * Tests the microphone side of Permissions. Access is granted exactly when a scripted input opens,
 * and a missing microphone is logged only when its cause changes. Each alert is queued to a later
 * turn of the main loop and shown at most once per Permissions object. An alert whose object was
 * destroyed before the queue drained is never shown. The fixture feeds the input check from an
 * atomic flag that tests flip between checks, and it counts presentations through a presenter made
 * of two callbacks.
 */
#include "dictation/Permissions.h"
#include "platform/async/MainThread.h"
#include "platform/async/Result.h"
#include "platform/log/LogCapture.h"
#include "support/Started.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <atomic>

using namespace parlane;
using parlane::testing::Started;
using parlane::testing::waitUntil;

namespace {

// Counts the presentations of each alert kind.
struct Presented {
    int microphone = 0;
    int accessibility = 0;
};

class PermissionsTest : public ::testing::Test {
protected:
    PermissionsTest()
    {
        // The presenter is set in the constructor body, after every member exists, so both lambdas
        // can safely touch presented.
        permissions.setPresenter({[this] { ++presented.microphone; }, [this] { ++presented.accessibility; }});
    }

    std::atomic<bool> opens{true};
    // opens is declared before permissions, so the check that permissions holds reads a flag that
    // is already built.
    Permissions permissions{Permissions::answering([this] { return opens.load(); })};
    Presented presented;
};

} // namespace

TEST_F(PermissionsTest, MicrophoneAccessIsGrantedExactlyWhenTheInputOpens)
{
    Started granted(permissions.microphoneAccess());
    ASSERT_TRUE(waitUntil([&] { return granted.ended(); }, "the microphone access"));
    EXPECT_EQ(granted.get(), MicrophonePermission::Access::granted);
    opens = false;
    Started denied(permissions.microphoneAccess());
    ASSERT_TRUE(waitUntil([&] { return denied.ended(); }, "the microphone access"));
    EXPECT_EQ(denied.get(), MicrophonePermission::Access::denied);
}

TEST_F(PermissionsTest, AMissingMicrophoneIsLoggedWhenItsCauseChangesNotAtEveryCheck)
{
    platform::LogCapture capture;
    const auto check = [&] {
        Started access(permissions.microphoneAccess());
        ASSERT_TRUE(waitUntil([&] { return access.ended(); }, "the microphone access"));
    };
    // Checked at the start, twice, and at each window activation.
    opens = false;
    // Three failed checks in a row log the missing microphone once, not three times.
    for (int i = 0; i < 3; ++i)
        check();
    const std::string missing = "no microphone could be opened: No audio input device is available.";
    EXPECT_EQ(capture.messages("Permissions"), std::vector<std::string>{missing});
    // Two good checks log the recovery once, and the next failure logs the cause again.
    opens = true;
    check();
    check();
    opens = false;
    check();
    EXPECT_EQ(capture.messages("Permissions"),
              (std::vector<std::string>{missing, "a microphone opens again", missing}));
}

TEST_F(PermissionsTest, EachAlertIsPresentedOncePerRunOnALaterTurnOfTheMainLoop)
{
    permissions.showMicrophoneAlertOnce();
    EXPECT_EQ(presented.microphone, 0) << "scheduled, not shown inside the call";
    // A second request before the queue drains still gives a single presentation.
    permissions.showMicrophoneAlertOnce();
    platform::drainMainQueue();
    EXPECT_EQ(presented.microphone, 1);
    EXPECT_EQ(presented.accessibility, 0);

    // The accessibility alert is also shown only once. The microphone alert, already shown by this
    // object, is not shown again.
    permissions.showAccessibilityAlertOnce();
    permissions.showAccessibilityAlertOnce();
    permissions.showMicrophoneAlertOnce();
    platform::drainMainQueue();
    EXPECT_EQ(presented.microphone, 1);
    EXPECT_EQ(presented.accessibility, 1);
}

TEST_F(PermissionsTest, AnAlertWhosePermissionsHaveGoneIsNotPresented)
{
    int shown = 0;
    auto gone = std::make_unique<Permissions>(Permissions::answering([] { return false; }));
    // No accessibility callback is given, since only the microphone alert is requested.
    gone->setPresenter({[&shown] { ++shown; }, {}});
    gone->showMicrophoneAlertOnce();
    // The object is destroyed while its alert is still queued, so draining must not call its
    // presenter.
    gone.reset();
    platform::drainMainQueue();
    EXPECT_EQ(shown, 0);
}
