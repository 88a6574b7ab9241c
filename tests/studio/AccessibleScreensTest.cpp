#include "StudioSceneFixture.h"

#include "model/CustomStyle.h"
#include "model/DictationSession.h"
#include "model/WordReplacement.h"
#include "studio/MainView.h"
#include "studio/screens/DictionaryScreen.h"
#include "studio/screens/HistoryScreen.h"
#include "studio/screens/StylesScreen.h"
#include "widgets/AccessibleWalk.h"

#include <gtest/gtest.h>

#include <functional>

namespace parlane {
namespace {

using namespace parlane::testing;

// The studio as a screen reader meets it: on each screen, every control the keys reach says a name a person can
// act on, never only its placeholder.
class AccessibleScreensTest : public StudioSceneFixture {
protected:
    // What the walk finds on the window, one control a line. The lists of the list columns say themselves and
    // their rows through ListRows, whose own tests read them; this walk is about every other control.
    static std::string unnamedOn(QWidget* window)
    {
        QStringList found;
        for (const AccessibleNode& node : unnamedControls(window))
            if (!node.iface->object() || !node.iface->object()->inherits("parlane::ListRows"))
                found << node.toString();
        return found.join(u'\n').toStdString();
    }
};

TEST_F(AccessibleScreensTest, EveryControlTheKeysReachOnTheScreensHasAName)
{
    start();
    platform::ModelContext& context = app->sharedModelContainer().mainContext();
    // A record on each screen that has a pane full of controls for it.
    auto take = std::make_shared<DictationSession>(platform::Uuid::random(), std::chrono::system_clock::now(), 12.0,
                                                   std::nullopt, "teh raw words", "The raw words.", "The raw words.",
                                                   "stt", std::nullopt, "en-GB", std::vector<std::string>{}, false);
    context.insert(take);
    auto style = CustomStyle::create("Standup notes");
    context.insert(style);
    auto replacement = std::make_shared<WordReplacement>("holster", "roster", true, false, true);
    context.insert(replacement);
    context.save();
    QMainWindow* window = open();
    app->showOnboarding().set(false);
    settle();

    const auto view = [this] { return scene->root()->screenView(); };
    struct Screen {
        StudioScreen screen;
        std::function<void()> select; // chooses the record whose pane has the controls
    };
    const std::vector<Screen> screens = {
        {StudioScreen::history,
         [&] { static_cast<HistoryScreen*>(view())->model().selectSession(*take); }},
        {StudioScreen::styles,
         [&] {
             auto& model = static_cast<StylesScreen*>(view())->model();
             for (const Style& each : model.styles())
                 if (each.displayName == "Standup notes")
                     model.select(each);
         }},
        {StudioScreen::dictionary, [&] { static_cast<DictionaryScreen*>(view())->model().select(*replacement); }},
        {StudioScreen::behaviors, [] {}},
        {StudioScreen::keyBinds, [] {}},
    };
    for (const Screen& each : screens) {
        const std::string name(title(each.screen));
        SCOPED_TRACE(name);
        scene->root()->setScreen(each.screen);
        settle();
        each.select();
        settle();
        EXPECT_EQ(unnamedOn(window), "") << accessibleTreeText(window).toStdString();
        shot(window, QString::fromStdString(name));
    }
}

} // namespace
} // namespace parlane
