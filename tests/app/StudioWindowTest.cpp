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
    EXPECT_EQ(fromRaw<StudioScreen>("Key Binds"), StudioScreen::keyBinds);
    for (const char* text : {"KeyBinds", "key binds", "", "History "})
        EXPECT_EQ(fromRaw<StudioScreen>(text), std::nullopt) << text;
    const auto all = allCases<StudioScreen>();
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
        StudioWindow::setHost(&scene);
        StudioWindow::setPendingScreen(std::nullopt);
        StudioWindow::setOpener({});
        posts = platform::NotificationCenter::defaultCenter().addObserver(
            kShowStudioScreen,
            [this](const platform::Notification& n) { posted.push_back(n.userInfo.value("screen").toString()); });
    }
    ~StudioWindowTest() override
    {
        StudioWindow::setHost(nullptr);
        StudioWindow::setOpener({});
        StudioWindow::setPendingScreen(std::nullopt);
    }

    static void turn() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

    FakeScene scene;
    QStringList posted;
    platform::Connection posts;
};

TEST_F(StudioWindowTest, NoWindowOpensOneThatStartsOnTheScreen)
{
    StudioWindow::setOpener([this] {
        ++scene.opened;
        // What the new root view does when it comes on screen.
        EXPECT_EQ(StudioWindow::takePendingScreen(), StudioScreen::models);
    });
    StudioWindow::open(StudioScreen::models);
    EXPECT_EQ(scene.opened, 1);
    EXPECT_EQ(scene.activations, 1);
    EXPECT_EQ(StudioWindow::pendingScreen(), std::nullopt);
    EXPECT_TRUE(posted.isEmpty()) << "the post waits one loop turn";
    turn();
    EXPECT_EQ(posted, QStringList{"Models"});
}

TEST_F(StudioWindowTest, AnOpenWindowIsRaisedAndTheLastScreenWins)
{
    scene.windowUp = true;
    int opened = 0;
    StudioWindow::setOpener([&] { ++opened; });
    StudioWindow::open(StudioScreen::styles);
    StudioWindow::open(StudioScreen::behaviors);
    EXPECT_EQ(scene.raised, 2);
    EXPECT_EQ(opened, 0);
    EXPECT_EQ(StudioWindow::pendingScreen(), std::nullopt);
    turn();
    EXPECT_EQ(posted, (QStringList{"Styles", "Behaviors"}));
}

TEST_F(StudioWindowTest, WithoutWindowOrOpenerTheScreenStaysPending)
{
    StudioWindow::open(StudioScreen::models);
    turn();
    EXPECT_EQ(scene.opened, 0);
    EXPECT_EQ(StudioWindow::pendingScreen(), StudioScreen::models);
    EXPECT_EQ(StudioWindow::takePendingScreen(), StudioScreen::models);
    EXPECT_EQ(StudioWindow::pendingScreen(), std::nullopt);
}

} // namespace
} // namespace parlane
