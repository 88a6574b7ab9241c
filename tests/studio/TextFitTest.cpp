// Every text of the studio shows in full at the window's smallest size, in both appearances: the screens with
// realistic content, the onboarding sheet and the confirmation questions. Only the texts that are meant to end
// in an ellipsis when they run out of lines may do so. On the same screens, every stop of the Tab chain shows
// that it has the focus.
//
// With PARLANE_SCREENSHOT_DIR set and a window system (QT_QPA_PLATFORM=xcb with a window manager), each state is
// also saved as a picture of the whole screen, frames and title bars included.

#include "app/views/OnboardingView.h"
#include "app/views/ResetOnboardingAlert.h"
#include "dictation/KeyBinds.h"
#include "support/app/OwnAppServices.h"
#include "support/dictation/OwnHotKeyKit.h"
#include "model/CustomStyle.h"
#include "model/DictationSession.h"
#include "model/UsageDay.h"
#include "model/UserPreferences.h"
#include "model/WordReplacement.h"
#include "platform/async/NotificationCenter.h"
#include "platform/async/TaskHandle.h"
#include "platform/base/LocalDay.h"
#include "platform/coreml/CoreMLRuntime.h"
#include "support/app/QuietUpdates.h"
#include "studio/CaptureDeck.h"
#include "studio/MainView.h"
#include "kit/Appearance.h"
#include "kit/DetailPane.h"
#include "kit/FocusRing.h"
#include "kit/KitText.h"
#include "kit/StudioSwitch.h"
#include "kit/StudioButton.h"
#include "kit/StudioMenuButton.h"
#include "studio/screens/BehaviorsScreen.h"
#include "studio/screens/DictionaryScreen.h"
#include "studio/screens/HistoryScreen.h"
#include "studio/screens/KeyBindsScreen.h"
#include "studio/screens/StylesScreen.h"
#include "widgets/TextFit.h"
#include "widgets/WidgetTest.h"
#include "widgets/Widgets.h"
#include "support/WaitUntil.h"
#include "support/WindowWaits.h"

#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QScreen>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <functional>

namespace parlane {
namespace {

using namespace parlane::testing;
using namespace std::chrono_literals;

// A fixed instant, 1,796,000,000 seconds after the epoch, so every seeded date and the texts built
// from them are the same on each run.
const platform::TimePoint kDecember{std::chrono::seconds(1'796'000'000)};

// Texts that end in an ellipsis by design when they run out of room: list row titles (limited to their lines),
// toolbar titles, the deck's meta line and a dictionary pair (one line). A row's meta line never does: in History
// it names the take's Style, in Acknowledgements the creator. Nor does the deck's headline, which wraps.
bool elisionAllowed(const TextFit& entry)
{
    // Row titles may always end in an ellipsis; plain texts only when their widget path names one
    // of the three allowed places; any other kind never.
    if (entry.kind == TextFit::Kind::rowTitle)
        return true;
    if (entry.kind == TextFit::Kind::text)
        return entry.detail.contains(QLatin1String("PaneToolbarTitle")) ||
            entry.detail.contains(QLatin1String("CaptureDeck > MetaText")) ||
            entry.detail.contains(QLatin1String("PairTitle"));
    return false;
}

// Keeps every entry that was not elided, and each elided one unless elisionAllowed accepts it: an
// elided row title is dropped, an elided deck headline is kept as a fault.
std::vector<TextFit> faults(const std::vector<TextFit>& entries)
{
    std::vector<TextFit> out;
    for (const TextFit& entry : entries)
        if (!entry.elided || !elisionAllowed(entry))
            out.push_back(entry);
    return out;
}

class TextFitTest : public WidgetTest {
protected:
    TextFitTest()
    {
        // Seeded before the view is made, so every screen opens on realistic content.
        seed();
        view = new MainView(container(), own.appServices(), services(), &window);
        window.setCentralWidget(view);
        window.menuBar()->addMenu(QStringLiteral("&Parlane"));
        window.show();
        // The smallest the window can be.
        window.resize(1, 1);
        settle();
        // Checks are only meaningful once the window is exposed; the wait also runs deferred
        // deletions while it polls.
        EXPECT_TRUE(waitUntil([&] { return window.windowHandle() && window.windowHandle()->isExposed(); },
                              "the window to be exposed", DeferredDeletes::run));
        settle();
    }
    // Deleted in the destructor's body, before any member is destroyed, so the view goes while the
    // services it was given still exist.
    ~TextFitTest() override { delete view; }

    MainView::Services services()
    {
        MainView::Services s;
        s.openWindow = [] {};
        s.deck.displayName = [](std::string_view) -> std::optional<std::string> { return std::nullopt; };
        // Points into the hotKeys and own members, so these services must not outlive the fixture.
        s.defaults = &hotKeys.defaults;
        s.licenseTexts = &own.licenseTexts;
        return s;
    }

    void seed()
    {
        auto prefs = std::make_shared<UserPreferences>();
        prefs->setDefaultStyle(std::string("standup"));
        context().insert(prefs);
        auto standup = std::make_shared<CustomStyle>("standup", "Weekly engineering standup notes", kDecember);
        standup->setSummary("Short bullet points for the team's weekly standup, with owners and dates kept.");
        standup->setInstructions("Turn the dictation into short bullet points. Keep every name, date and number.");
        context().insert(standup);
        auto email = std::make_shared<CustomStyle>("email", "Email", kDecember);
        email->setSummary("Polite, complete sentences, ready to send — with a warmer greeting.");
        email->setInstructions("Write it as an email.");
        context().insert(email);
        auto letters = std::make_shared<CustomStyle>("letters", "Letters to the editor of the local paper", kDecember);
        context().insert(letters);

        // Six takes, some on Styles with long names; "magic" and "verbatim" have no CustomStyle
        // inserted here.
        const std::vector<std::pair<const char*, const char*>> takes{
            {"standup", "Shipped the importer, next up the exporter and the release notes for Thursday."},
            {"email", "Hi Dana, thanks for the notes on the draft; I'll send the revised version on Monday."},
            {"letters", "The new bridge plan ignores the cyclists who cross the river every morning."},
            {"magic", "Remind me to call the plumber about the kitchen tap before the weekend."},
            {"verbatim", "um so the thing is we should probably move the meeting"},
            {"standup", "Blocked on the review of the sync service, pairing with Ravi tomorrow."},
        };
        auto at = kDecember;
        for (const auto& [style, text] : takes) {
            auto take =
                std::make_shared<DictationSession>(platform::Uuid::random(), at, 754.9, std::nullopt, text, text, text,
                                                   "stt", std::nullopt, "en-US", std::vector<std::string>{}, false);
            take->setStyleID(std::string(style));
            // Takes keep the name their Style had when they were made.
            if (style == std::string_view("standup"))
                take->setStyleName(std::string("Weekly engineering standup notes"));
            if (style == std::string_view("letters"))
                take->setStyleName(std::string("Letters to the editor of the local paper"));
            context().insert(take);
            // Each take is 26 hours older than the one before, so the six span 130 hours back from
            // kDecember.
            at -= 26h;
        }
        // Long pairs, so dictionary titles reach the PairTitle elision that elisionAllowed
        // permits.
        const std::vector<std::pair<const char*, const char*>> words{
            {"kubernetes", "Kubernetes"},
            {"post gress", "PostgreSQL"},
            {"the continuous integration pipeline", "the CI pipeline on the build farm"},
            {"Anna-Katharina Schmidt-Oberhausen", "Anna-Katharina Schmidt-Oberhausen (Finance)"},
        };
        for (const auto& [hears, meant] : words) {
            auto entry = std::make_shared<WordReplacement>(hears, meant, true, false, true);
            entry->setCreatedAt(kDecember);
            // A four-digit hit count on every entry.
            entry->setHitCount(1234);
            context().insert(entry);
        }
        context().save();
    }

    template <class Screen>
    Screen* show(StudioScreen screen)
    {
        // Sets the screen and returns it cast to the expected class; the cast gives null when the
        // shown screen is of another class, which callers ASSERT against.
        view->setScreen(screen);
        settle();
        // Screens that load on their first showing (credits, models) have done so by the next turns.
        settle();
        return qobject_cast<Screen*>(view->screenView());
    }

    // The window and every open dialog are checked and pictured in both appearances, the window at its smallest
    // unless it was given the size it opens at.
    void expectFits(const QString& state, QWidget* dialog = nullptr, bool atDefaultSize = false)
    {
        for (const auto& [appearance, name] :
             {std::pair{Appearance::light, "light"}, std::pair{Appearance::dark, "dark"}}) {
            // The window, and the dialog if any, are forced into each appearance in turn; both are
            // released to follow the system again after the loop.
            StudioAppearance::force(&window, appearance);
            if (dialog)
                StudioAppearance::force(dialog, appearance);
            settle();
            settle();
            settle();
            // At the default size only the width is pinned, to kMinimumWidth; otherwise both
            // dimensions must equal the view's minimum.
            if (atDefaultSize) {
                ASSERT_EQ(view->size().width(), MainView::kMinimumWidth) << "the default width is the smallest";
            } else {
                ASSERT_EQ(view->size(), view->minimumSize()) << "the window is at its smallest";
            }
            // No content may ask for more than the minimum width, so fitting never comes from the
            // window growing.
            EXPECT_LE(view->minimumSizeHint().width(), MainView::kMinimumWidth) << "nothing widens the window";
            // The window's faults and the dialog's are reported together, tagged with the state
            // and appearance names.
            auto cut = faults(unfitTexts(&window));
            if (dialog)
                for (const TextFit& entry : faults(unfitTexts(dialog)))
                    cut.push_back(entry);
            EXPECT_TRUE(cut.empty()) << state.toStdString() << " (" << name << "):\n" << describe(cut).toStdString();
            // Pictured once per appearance, for example history-light and history-dark.
            picture(state + QLatin1Char('-') + QLatin1String(name));
        }
        StudioAppearance::force(&window, std::nullopt);
        if (dialog)
            StudioAppearance::force(dialog, std::nullopt);
    }

    // A picture of the whole screen, as the window system shows it.
    void picture(const QString& name)
    {
        const QByteArray folder = qgetenv("PARLANE_SCREENSHOT_DIR");
        // Without the folder variable or on another platform than xcb, no picture is taken and
        // nothing else happens.
        if (folder.isEmpty() || QGuiApplication::platformName() != QLatin1String("xcb"))
            return;
        QDir dir(QString::fromLocal8Bit(folder));
        dir.mkpath(QStringLiteral("TextFit"));
        // Every visible top-level window must be exposed before the grab, so none is missing from
        // the picture.
        EXPECT_TRUE(testing::waitUntil(
            [] {
                for (QWidget* shown : QApplication::topLevelWidgets())
                    if (shown->isVisible() && !testing::windowExposed(shown))
                        return false;
                return true;
            },
            "the windows on screen"));
        settle();
        // grabWindow(0) captures the whole screen, frames and title bars of every window included.
        QGuiApplication::primaryScreen()->grabWindow(0).save(dir.filePath(QStringLiteral("TextFit/%1.png").arg(name)));
    }

    QMessageBox* openBox()
    {
        // Returns the first visible message box among the top-level widgets, or null once the wait
        // gives up, with the expectation recording the failure.
        QMessageBox* open = nullptr;
        const auto found = [&] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) {
                    open = box;
                    return true;
                }
            return false;
        };
        EXPECT_TRUE(testing::waitUntil(found, "the question to open"));
        return open;
    }

    // The question a step opens fits; then it is cancelled.
    void expectQuestionFits(const QString& state, const std::function<void()>& ask)
    {
        // The step opens the question; a settle lets it appear before openBox searches for it.
        ask();
        settle();
        QMessageBox* box = openBox();
        ASSERT_NE(box, nullptr) << state.toStdString();
        expectFits(state, box);
        // The window manager draws the title over the box's own width: it shows in full only when the box is wide
        // enough for it.
        QFont titleFont = QApplication::font();
        titleFont.setBold(true);
        // A title 250 pixels wide in the bold font needs a box at least 370 wide, the 120 extra
        // being kTitleBarButtons.
        EXPECT_GE(box->width(), QFontMetrics(titleFont).horizontalAdvance(box->windowTitle()) + kTitleBarButtons)
            << state.toStdString() << ": \"" << box->windowTitle().toStdString() << "\" in a box " << box->width()
            << " wide";
        // Cancelled by its button text so the question changes nothing before the next step.
        ASSERT_TRUE(answerMessageBox(QStringLiteral("Cancel")));
    }

    // Room a title bar keeps for its buttons and margins.
    static constexpr int kTitleBarButtons = 120;

    // Declared before own, which is built in declaration order from hotKeys.kit and
    // quietUpdates.updates.
    TempDir appSupport;
    QuietUpdates quietUpdates;
    OwnHotKeyKit hotKeys;
    // Its system engines are this platform's, unless a test stands in for one that runs Core ML.
    OwnAppServices own{{library(), appSupport.path(), PARLANE_SOURCE_DIR "/resources"},
                       clock(),
                       hotKeys.kit,
                       quietUpdates.updates};
    QMainWindow window;
    MainView* view = nullptr;
};

TEST_F(TextFitTest, HistoryShowsEveryTextAndTheStyleOfEachTake)
{
    auto* history = show<HistoryScreen>(StudioScreen::history);
    ASSERT_NE(history, nullptr);
    expectFits("history");
    // The take on "letters" carries the longest Style name, so its detail is the hardest to fit.
    for (const auto& take : history->model().filteredSessions())
        if (take->styleID() == std::optional<std::string>("letters"))
            history->model().selectSession(*take);
    settle();
    expectFits("history-take");
    expectQuestionFits("history-delete",
                       [&] { history->model().confirmDeletion(history->model().filteredSessions().front()); });
}

TEST_F(TextFitTest, StylesShowTheNameAndEveryToolbarButton)
{
    auto* styles = show<StylesScreen>(StudioScreen::styles);
    ASSERT_NE(styles, nullptr);
    for (const char* id : {"standup", "letters", "verbatim", "email"}) {
        for (const Style& style : styles->model().styles())
            if (style.id == StyleID(id))
                styles->model().select(style);
        settle();
        expectFits(QStringLiteral("styles-%1").arg(QLatin1String(id)));
        // Only "email" has every toolbar button, so only there does the bar overflow into its
        // menu.
        if (std::string_view(id) == "email") {
            // Shipped and edited, the Style has every button: those without room are in the menu, and only there.
            const StylesScreen::Toolbar& bar = styles->toolbar();
            ASSERT_FALSE(bar.pane->overflowed().isEmpty());
            EXPECT_TRUE(bar.pane->moreButton()->isVisible());
            for (StudioButton* button : {bar.makeDefault, bar.remove, bar.duplicate, bar.restore, bar.saveAsCopy})
                EXPECT_NE(button->isVisible(), bar.pane->overflowed().contains(button)) << button->text().toStdString();
            EXPECT_TRUE(bar.save->isVisible());
            QMenu* menu = qobject_cast<StudioMenuButton*>(bar.pane->moreButton())->items();
            // The menu is filled on aboutToShow, so the signal is emitted before its actions are
            // read.
            emit menu->aboutToShow();
            QStringList titles;
            for (QAction* action : menu->actions())
                titles << action->text();
            QStringList away;
            for (QAbstractButton* button : bar.pane->overflowed())
                away << button->text();
            // The menu lists the overflowed buttons, same texts in the same order.
            EXPECT_EQ(titles, away);
            const auto before = styles->model().styles().size();
            ASSERT_TRUE(titles.contains("Duplicate"));
            // Triggering Duplicate from the menu must add a Style, showing the menu runs the
            // button it stands for.
            menu->actions().at(titles.indexOf("Duplicate"))->trigger();
            settle();
            EXPECT_EQ(styles->model().styles().size(), before + 1) << "the menu runs the button";
            // With room, every button is back in the bar.
            window.resize(1600, 800);
            settle();
            const StylesScreen::Toolbar& wide = styles->toolbar();
            EXPECT_TRUE(wide.pane->overflowed().isEmpty());
            EXPECT_FALSE(wide.pane->moreButton()->isVisible());
            window.resize(1, 1);
            settle();
        }
    }
    expectQuestionFits("styles-delete", [&] {
        for (const Style& style : styles->model().styles())
            if (style.id == StyleID("letters"))
                styles->model().askToDelete(style);
    });
}

TEST_F(TextFitTest, AStyleWithALongNameKeepsItsEditorInsideTheWindow)
{
    auto style = std::make_shared<CustomStyle>("long", "Quarterly review notes for the regional sales and field team",
                                               kDecember);
    // A sixty-character name, long enough to make the heading wrap at the smallest width.
    ASSERT_EQ(style->name().size(), 60u);
    style->setSummary("Notes for the quarterly review.");
    style->setInstructions("Keep every figure.");
    context().insert(style);
    context().save();
    auto* styles = show<StylesScreen>(StudioScreen::styles);
    ASSERT_NE(styles, nullptr);
    for (const Style& each : styles->model().styles())
        if (each.id == StyleID("long"))
            styles->model().select(each);
    settle();
    expectFits("styles-long-name");
    window.resize(MainView::kMinimumWidth, 760);
    settle();
    expectFits("styles-long-name-default-size", nullptr, true);
    // The heading wraps over two lines; every switch of the editor stands inside the window's width.
    auto* title = window.findChild<KitText*>(QStringLiteral("styleTitle"));
    ASSERT_NE(title, nullptr);
    // Taller than one line of its font, so the heading wrapped instead of widening the editor.
    EXPECT_GT(title->height(), QFontMetrics(title->font()).height());
    const auto toggles = view->findChildren<StudioSwitch*>();
    EXPECT_EQ(toggles.size(), 6);
    for (StudioSwitch* toggle : toggles)
        EXPECT_LE(toggle->mapTo(view, QPoint(toggle->width(), 0)).x(), view->width());
}

TEST_F(TextFitTest, TheDeckHeadlineWrapsBesideTheWeekFigures)
{
    // Figures for today, so the deck shows its week figures beside the headline.
    context().insert(
        std::make_shared<UsageDay>(platform::startOfLocalDay(std::chrono::system_clock::now()), 754, 12345, 9));
    context().save();
    show<HistoryScreen>(StudioScreen::history);
    auto* deck = window.findChild<CaptureDeck*>();
    ASSERT_NE(deck, nullptr);
    KitText* headline = deck->headline();
    // No speech engine runs here: the deck says so.
    EXPECT_TRUE(headline->text().startsWith("No speech engine runs on this computer"));
    expectFits("deck-figures-no-engine");
    window.resize(MainView::kMinimumWidth, 760);
    settle();
    expectFits("deck-figures-no-engine-default-size", nullptr, true);

    // Where the speech model runs and is chosen, the chord's sentence.
    own.systemEngines.coreML = platform::CoreMLRuntime(true);
    context().fetch<UserPreferences>().front()->setSelectedSTTModelID("parakeet-tdt-0.6b-v3");
    context().save();
    settle();
    settle();
    EXPECT_EQ(headline->text(), "Press Ctrl+Alt+Space, talk, and press it again");
    expectFits("deck-figures-default-size", nullptr, true);
    window.resize(1, 1);
    settle();
    expectFits("deck-figures");
}

TEST_F(TextFitTest, TheEmptyHistoryWhereNoSpeechEngineRunsAndATakeWhoseRepolishFellBack)
{
    auto* history = show<HistoryScreen>(StudioScreen::history);
    ASSERT_NE(history, nullptr);
    // The newest take kept its polish when a re-polish fell back.
    const auto kept = history->model().filteredSessions().front();
    // A fallback reason is stored while the fallback flag stays false, the state of a take that
    // kept its polish.
    kept->setPolishDidFallBack(false);
    kept->setPolishFallbackReason(std::string("timedOut"));
    context().save();
    history->model().selectSession(*kept);
    settle();
    expectFits("history-repolish-fell-back");
    window.resize(MainView::kMinimumWidth, 760);
    settle();
    expectFits("history-repolish-fell-back-default-size", nullptr, true);

    // Every take is removed, so History shows its empty state with the no-engine sentence.
    for (const auto& take : context().fetch<DictationSession>())
        context().remove(take);
    context().save();
    settle();
    EXPECT_TRUE(visibleTexts(&window).contains("No speech engine runs on this computer, so dictation can't start; "
                                               "polishing, Styles, the dictionary and history still work."));
    expectFits("history-empty-no-engine-default-size", nullptr, true);
    window.resize(1, 1);
    settle();
    expectFits("history-empty-no-engine");
}

TEST_F(TextFitTest, ModelsDictionaryAndAcknowledgementsShowEveryText)
{
    // Shown as a plain QWidget, since only its texts are checked.
    show<QWidget>(StudioScreen::models);
    expectFits("models");

    auto* dictionary = show<DictionaryScreen>(StudioScreen::dictionary);
    ASSERT_NE(dictionary, nullptr);
    expectFits("dictionary");
    // The entry whose original word starts with "Anna" has the longest pair, so its detail is
    // selected.
    for (const auto& entry : dictionary->model().replacements())
        if (entry->originalWord().starts_with("Anna"))
            dictionary->model().select(*entry);
    settle();
    expectFits("dictionary-entry");

    show<QWidget>(StudioScreen::acknowledgements);
    expectFits("acknowledgements");
}

TEST_F(TextFitTest, BehaviorsAndKeyBindsShowEveryTextAndTheirResetQuestions)
{
    auto* behaviors = show<BehaviorsScreen>(StudioScreen::behaviors);
    ASSERT_NE(behaviors, nullptr);
    expectFits("behaviors");
    expectQuestionFits("behaviors-reset", [&] { behaviors->model().askToReset(); });

    auto* keyBinds = show<KeyBindsScreen>(StudioScreen::keyBinds);
    ASSERT_NE(keyBinds, nullptr);
    expectFits("key-binds");
    expectQuestionFits("key-binds-reset", [&] { keyBinds->model().askToReset(); });
}

TEST_F(TextFitTest, TheOnboardingSheetAndTheResetQuestionShowEveryText)
{
    show<QWidget>(StudioScreen::history);
    auto onboarding =
        OnboardingServices::application(own.permissions, own.keys, own.systemSettings, own.systemEngines.transcriber);
    // Microphone access answers granted and accessibility trusted, so the sheet's steps do not
    // wait on real permissions.
    onboarding.microphoneAccess = []() -> QCoro::Task<MicrophonePermission::Access> {
        co_return MicrophonePermission::Access::granted;
    };
    onboarding.accessibilityTrusted = [] { return true; };
    auto* sheet = new OnboardingView(context(), own.store, hotKeys.kit, own.coordinator, onboarding, &window);
    sheet->open();
    // The steps load asynchronously; rebuildNow then builds the sheet from them before its texts
    // are checked.
    ASSERT_TRUE(
        waitUntil([&] { return sheet->model().steps().has_value(); }, "the onboarding steps", DeferredDeletes::run));
    sheet->rebuildNow();
    settle();
    expectFits("onboarding", sheet);
    sheet->dismiss();
    settle();

    // The question opens from this call, so the step given to expectQuestionFits is empty; the
    // task is held in answer while the box is found and cancelled.
    auto answer = confirmResetOnboarding(&window);
    expectQuestionFits("reset-onboarding", [] {});
}

TEST_F(TextFitTest, EveryStopOfTheTabChainShowsTheFocusOnEveryScreen)
{
    // Tab goes round the window once; each control it reaches shows the ring.
    const auto walk = [&](const QString& state) {
        // Walks Tab from the first focus stop until it returns there, checking that each stop is
        // visible and shows the ring.
        SCOPED_TRACE(state.toStdString());
        activate(&window);
        QWidget* start = tab();
        ASSERT_NE(start, nullptr);
        QWidget* focused = start;
        int stops = 0;
        do {
            EXPECT_TRUE(focused->isVisible());
            EXPECT_TRUE(FocusRing::shown(focused))
                << focused->metaObject()->className() << " \"" << focused->objectName().toStdString() << "\" "
                << shownText(focused).toStdString();
            focused = tab();
            ASSERT_NE(focused, nullptr);
        } while (focused != start && ++stops < 400);
        EXPECT_EQ(focused, start) << "Tab comes round";
    };
    // A roomy size, so every control is laid out in the bar instead of being overflowed into a
    // menu.
    window.resize(1100, 760);
    auto* history = show<HistoryScreen>(StudioScreen::history);
    ASSERT_NE(history, nullptr);
    history->model().selectSession(*history->model().filteredSessions().front());
    settle();
    walk("history");
    auto* styles = show<StylesScreen>(StudioScreen::styles);
    ASSERT_NE(styles, nullptr);
    // One custom Style and one without a CustomStyle of its own are walked.
    for (const char* id : {"standup", "magic"}) {
        for (const Style& style : styles->model().styles())
            if (style.id == StyleID(id))
                styles->model().select(style);
        settle();
        walk(QStringLiteral("styles-%1").arg(QLatin1String(id)));
    }
    show<QWidget>(StudioScreen::models);
    walk("models");
    auto* dictionary = show<DictionaryScreen>(StudioScreen::dictionary);
    ASSERT_NE(dictionary, nullptr);
    dictionary->model().select(*dictionary->model().replacements().front());
    settle();
    walk("dictionary");
    for (StudioScreen screen : {StudioScreen::behaviors, StudioScreen::keyBinds, StudioScreen::acknowledgements}) {
        show<QWidget>(screen);
        // Each screen's title names its trace.
        walk(QString::fromUtf8(title(screen).data()));
    }
}

} // namespace
} // namespace parlane
