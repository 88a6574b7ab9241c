#include "dictation/Permissions.h"
#include "platform/async/MainThread.h"
#include "platform/async/Result.h"
#include "support/Started.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

using namespace parlane;
using parlane::testing::Started;
using parlane::testing::waitUntil;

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
    Started granted(microphoneAccess());
    ASSERT_TRUE(waitUntil([&] { return granted.ended(); }, "the microphone access"));
    EXPECT_EQ(granted.get(), MicrophonePermission::Access::granted);
    setMicrophoneProbe([] { return false; });
    Started denied(microphoneAccess());
    ASSERT_TRUE(waitUntil([&] { return denied.ended(); }, "the microphone access"));
    EXPECT_EQ(denied.get(), MicrophonePermission::Access::denied);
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
