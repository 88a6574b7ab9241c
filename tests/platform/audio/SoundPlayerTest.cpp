#include "platform/audio/SoundPlayer.h"
#include "platform/log/LogCapture.h"
#include "support/ChildTest.h"
#include "support/TempDir.h"
#include "support/ThreadLimit.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <iostream>
#include <optional>

using namespace parlane::platform;

// Run by the next test as a process of its own, whose address space it may limit.
TEST(SoundPlayerChild, DISABLED_MeetsAThreadLimit)
{
    LogCapture log;
    const parlane::testing::TempDir sounds;
    std::optional<PortAudioSoundPlayer> player;
    {
        const parlane::testing::ThreadLimit limit;
        player.emplace(sounds.path()); // as main makes it
        player->play("Tink");
        // Refused at once, by the call itself.
        EXPECT_TRUE(log.contains("Could not play the sound Tink: Resource temporarily unavailable"));
    }
    // Threads can be made again: the next sound gets its thread, which refuses the name.
    player->play("../Tink");
    EXPECT_TRUE(parlane::testing::waitUntil([&] { return log.contains("Unknown sound: ../Tink"); },
                                            "the player's thread to refuse the name"));
    std::cout << "ended" << std::endl;
}

// A sound the system makes no thread for (a process limit) is not played, and says so in the log; the player, made
// at the program's start, is made all the same and plays later sounds.
TEST(SoundPlayer, UnderAThreadLimitASoundIsOnlyNotPlayed)
{
    parlane::testing::ChildTest child("SoundPlayerChild.DISABLED_MeetsAThreadLimit", {});
    EXPECT_FALSE(child.waitFor("ended").empty()) << child.output();
    EXPECT_TRUE(child.endsWithSuccess()) << child.output();
}
