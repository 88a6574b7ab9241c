// The capture deck against the real hot-key kit on the test display: a start chord another X client held and
// then let go is grabbed by the next check, and only then does the deck invite a take with it.
#include "catalog/ManifestFixture.h"
#include "catalog/ModelRegistry.h"
#include "dictation/KeyBind.h"
#include "dictation/KeyBinds.h"
#include "kit/KitText.h"
#include "platform/async/NotificationCenter.h"
#include "platform/coreml/CoreMLRuntime.h"
#include "studio/CaptureDeck.h"
#include "HotKeysOnX11.h"
#include "support/WaitUntil.h"
#include "widgets/Widgets.h"

#include <QApplication>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace parlane {
namespace {

using platform::KeyChord;
using testing::waitUntil;
namespace carbon = platform::carbon;

class CaptureDeckX11 : public parlane::testing::HotKeysOnX11 {
protected:
    void show()
    {
        testing::writeManifest(resources(), {testing::parakeetManifestModel()});
        window = std::make_unique<QWidget>();
        auto* column = new QVBoxLayout(window.get());
        deck = new CaptureDeck(true, container(), coordinator, registry, *kit, {});
        column->addWidget(deck);
        column->addStretch();
        window->resize(1000, 160);
        activate(window.get());
    }
    ::testing::AssertionResult headlineBecomes(const QString& text)
    {
        return waitUntil([&] { return deck->headline()->text() == text; }, text.toStdString());
    }

    // A speech engine runs here, so that the deck invites a take.
    const SystemEngines systemEngines{.coreML = platform::CoreMLRuntime(true)};
    ModelRegistry registry{{library(), library() / "Application Support", resources()}, systemEngines};
    std::unique_ptr<QWidget> window;
    CaptureDeck* deck = nullptr;
};

TEST_F(CaptureDeckX11, AStartChordTheOtherProgramLetsGoIsGrabbedBeforeTheDeckInvitesATake)
{
    const platform::HotKeyName& name = startRecordingBindName();
    const KeyChord start = *name.defaultChord;
    ASSERT_TRUE(other->grab(start));
    int fired = 0;
    const auto connection = kit->onKeyUp(name, [&] { ++fired; });
    show();
    EXPECT_EQ(deck->headline()->text(),
              QString::fromUtf8("Another app holds Ctrl+Alt+Space — pick a new key in Key Binds"));
    parlane::testing::shot(window.get(), "deck-chord-held");

    // Another view's check (History's, the Key Binds screen's) finds the chord free and grabs it: the deck follows.
    other->ungrab(start);
    EXPECT_FALSE(isChordHeldElsewhere(*kit, KeyBind::all().front()));
    EXPECT_TRUE(headlineBecomes("Press Ctrl+Alt+Space, talk, and press it again"));
    other->pressAndRelease(start);
    EXPECT_TRUE(waitUntil(
        [&] {
            kit->sync();
            return fired == 1;
        },
        "the chord to reach the bind"));

    // A chord let go while the person was in another window is grabbed when they come back to ours.
    const KeyChord held{38, carbon::controlKey | carbon::optionKey}; // Ctrl+Alt+J
    ASSERT_TRUE(other->grab(held));
    kit->setChord(name, held);
    platform::NotificationCenter::defaultCenter().post(kKeyBindsDidChange);
    EXPECT_TRUE(headlineBecomes(QString::fromUtf8("Another app holds Ctrl+Alt+J — pick a new key in Key Binds")));
    QWidget elsewhere;
    activate(&elsewhere);
    other->ungrab(held);
    activate(window.get());
    EXPECT_TRUE(headlineBecomes("Press Ctrl+Alt+J, talk, and press it again"));
    EXPECT_TRUE(kit->isGrabbed(name));
    parlane::testing::shot(window.get(), "deck-chord-let-go");

    // Let go while the window stays in the background: the kit's own retry grabs it, and the deck follows.
    const KeyChord later{40, carbon::controlKey | carbon::optionKey}; // Ctrl+Alt+K
    ASSERT_TRUE(other->grab(later));
    kit->setChord(name, later);
    platform::NotificationCenter::defaultCenter().post(kKeyBindsDidChange);
    EXPECT_TRUE(headlineBecomes(QString::fromUtf8("Another app holds Ctrl+Alt+K — pick a new key in Key Binds")));
    activate(&elsewhere);
    other->ungrab(later);
    clock.advance(platform::HotKeyKit::retrySeconds);
    EXPECT_TRUE(headlineBecomes("Press Ctrl+Alt+K, talk, and press it again"));
    EXPECT_FALSE(window->isActiveWindow());
}

} // namespace
} // namespace parlane
