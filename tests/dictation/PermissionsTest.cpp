#include "dictation/Permissions.h"
#include "platform/async/MainThread.h"
#include "platform/async/Result.h"

#include <gtest/gtest.h>

using namespace parlane;

namespace {

struct Presented {
    int microphone = 0;
    int accessibility = 0;
};

class Permissions : public ::testing::Test {
protected:
    Permissions()
    {
        resetPermissionAlertFlagsForTesting();
        setPermissionAlertPresenter({[this] { ++presented.microphone; }, [this] { ++presented.accessibility; }});
    }
    ~Permissions() override
    {
        setPermissionAlertPresenter({});
        setMicrophoneProbe({});
        resetPermissionAlertFlagsForTesting();
    }
    Presented presented;
};

} // namespace

TEST_F(Permissions, MicrophoneAccessIsGrantedExactlyWhenTheInputOpens)
{
    setMicrophoneProbe([] { return true; });
    EXPECT_EQ(platform::runUntilFinished(microphoneAccess()), MicrophonePermission::Access::granted);
    setMicrophoneProbe([] { return false; });
    EXPECT_EQ(platform::runUntilFinished(microphoneAccess()), MicrophonePermission::Access::denied);
}

TEST_F(Permissions, EachAlertIsPresentedOncePerRunOnALaterTurnOfTheMainLoop)
{
    showMicrophoneAlertOnce();
    EXPECT_EQ(presented.microphone, 0) << "scheduled, not shown inside the call";
    showMicrophoneAlertOnce();
    platform::drainMainQueue();
    EXPECT_EQ(presented.microphone, 1);
    EXPECT_EQ(presented.accessibility, 0);

    showAccessibilityAlertOnce();
    showAccessibilityAlertOnce();
    showMicrophoneAlertOnce();
    platform::drainMainQueue();
    EXPECT_EQ(presented.microphone, 1);
    EXPECT_EQ(presented.accessibility, 1);
}
