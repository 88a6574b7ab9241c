/*
 * Tests StudioScreen's title lookup and how StudioWindow opens a screen through a fake host. With
 * no window up, open() activates the application and runs the opener, whose new view takes the
 * pending screen. With a window up, open() raises it. In both cases the screen's title is posted
 * as a kShowStudioScreen notification on the next event loop turn.
 */
#include "app/StudioScreen.h"
#include "app/StudioWindow.h"

#include "platform/async/NotificationCenter.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <gtest/gtest.h>

namespace parlane {
namespace {

TEST(StudioScreenTest, TitlesAreExactAndInRailOrder)
{
    // Lookup is exact: case, spacing, an empty string and trailing spaces all give no screen.
    EXPECT_EQ(fromRaw<StudioScreen>("Key Binds"), StudioScreen::keyBinds);
    for (const char* text : {"KeyBinds", "key binds", "", "History "})
        EXPECT_EQ(fromRaw<StudioScreen>(text), std::nullopt) << text;
    const auto all = allCases<StudioScreen>();
    // Seven screens, History first and Acknowledgements last.
    ASSERT_EQ(all.size(), 7u);
    EXPECT_EQ(title(all.front()), "History");
    EXPECT_EQ(title(all.back()), "Acknowledgements");
}

// A scene that counts the windows it opened and whether one is up and in front.
struct FakeScene : StudioWindowHost {
    bool windowUp = false;
    int opened = 0;
    int raised = 0;
    int activations = 0;

    bool find() const override { return windowUp; }
    void activateApplication() override { ++activations; }
    void bringToFront() override { ++raised; }
};

class StudioWindowTest : public ::testing::Test {
protected:
    StudioWindowTest()
    {
        studio.setHost(&scene);
        // Records the "screen" entry of each posted notification, in order of posting.
        posts = platform::NotificationCenter::defaultCenter().addObserver(
            kShowStudioScreen,
            [this](const platform::Notification& n) { posted.push_back(n.userInfo.value("screen").toString()); });
    }

    // Runs queued events, which delivers the deferred posts.
    static void turn() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

    // Declared before studio, so studio, which holds a pointer to it, is destroyed first.
    FakeScene scene;
    StudioWindow studio;
    QStringList posted;
    platform::Connection posts;
};

TEST_F(StudioWindowTest, NoWindowOpensOneThatStartsOnTheScreen)
{
    studio.setOpener([this] {
        ++scene.opened;
        // What the new root view does when it comes on screen.
        EXPECT_EQ(studio.takePendingScreen(), StudioScreen::models);
    });
    studio.open(StudioScreen::models);
    EXPECT_EQ(scene.opened, 1);
    EXPECT_EQ(scene.activations, 1);
    EXPECT_EQ(studio.pendingScreen(), std::nullopt);
    EXPECT_TRUE(posted.isEmpty()) << "the post waits one loop turn";
    turn();
    EXPECT_EQ(posted, QStringList{"Models"});
}

TEST_F(StudioWindowTest, AnOpenWindowIsRaisedAndTheLastScreenWins)
{
    scene.windowUp = true;
    int opened = 0;
    studio.setOpener([&] { ++opened; });
    studio.open(StudioScreen::styles);
    studio.open(StudioScreen::behaviors);
    // Each open raises the window, the opener is never called, and both screens are posted in
    // order.
    EXPECT_EQ(scene.raised, 2);
    EXPECT_EQ(opened, 0);
    EXPECT_EQ(studio.pendingScreen(), std::nullopt);
    turn();
    EXPECT_EQ(posted, (QStringList{"Styles", "Behaviors"}));
}

TEST_F(StudioWindowTest, WithoutWindowOrOpenerTheScreenStaysPending)
{
    // With no window and no opener, the screen stays pending until taken, and taking it clears it.
    studio.open(StudioScreen::models);
    turn();
    EXPECT_EQ(scene.opened, 0);
    EXPECT_EQ(studio.pendingScreen(), StudioScreen::models);
    EXPECT_EQ(studio.takePendingScreen(), StudioScreen::models);
    EXPECT_EQ(studio.pendingScreen(), std::nullopt);
}

} // namespace
} // namespace parlane
