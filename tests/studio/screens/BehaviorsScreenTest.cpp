// The Behaviors screen as the user sees it: real widgets offscreen over a real store, a temporary autostart
// folder, fake permission reads and settings panes, and a loopback update feed.
#include "app/BehaviorSettings.h"
#include "app/LaunchAtLogin.h"
#include "app/SettingsLinks.h"
#include "app/SoftwareUpdates.h"
#include "model/UserPreferences.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/keys/KeyEventPoster.h"
#include "platform/log/LogCapture.h"
#include "platform/store/ModelContext.h"
#include "platform/updates/UpdateChecker.h"
#include "platform/workspace/SystemSettings.h"
#include "support/platform/workspace/FakeSystemSettings.h"
#include "kit/DetailPane.h"
#include "kit/KitText.h"
#include "kit/ListColumn.h"
#include "kit/ListRows.h"
#include "kit/MetaText.h"
#include "kit/PaneCrumb.h"
#include "kit/StudioButton.h"
#include "kit/StudioGroup.h"
#include "kit/StudioGroupRow.h"
#include "kit/StudioNote.h"
#include "kit/StudioSwitch.h"
#include "studio/screens/BehaviorsScreen.h"
#include "studio/screens/PermissionBanner.h"
#include "studio/screens/UpdatesPanel.h"
#include "support/BodyGate.h"
#include "support/Ed25519Signer.h"
#include "support/LoopbackServer.h"
#include "support/WaitUntil.h"
#include "studio/screens/GroupRowsSeen.h"
#include "support/kit/RowTitles.h"
#include "widgets/AccessibleTree.h"
#include "widgets/AccessibleWalk.h"
#include "widgets/WidgetTest.h"
#include "widgets/Widgets.h"

#include <QGuiApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <fstream>

namespace parlane {
namespace {

using namespace parlane::testing;
using Access = MicrophonePermission::Access;
namespace fs = std::filesystem;

// The ten titles in the model's own order, so switches() builds lists that line up with the
// expected default vectors.
const QStringList kTitles{"Enable polishing",
                          "Auto polish",
                          "Trim silence",
                          "Stop on silence",
                          "Paste after polishing",
                          "Always copy to clipboard",
                          "Keep the original transcript",
                          "Launch at login",
                          "Show in tray",
                          "Play a sound"};

// Ignores every result the updater reports, so checks in these tests bring up no dialogs.
struct NoDriver final : platform::UpdateUserDriver {
    void showUpToDate(const std::string&) override {}
    void showUpdateFound(const platform::UpdateOffer&) override {}
    void showFailure(const std::string&) override {}
};

class BehaviorsScreenTest : public WidgetTest {
protected:
    // Destroys the screen in the destructor body. That happens before any member, or the context
    // the base provides, that the screen refers to goes away.
    ~BehaviorsScreenTest() override { screen.reset(); }

    // Builds a new screen on every call. The reads capture this, so a permission change made later
    // is seen at the next refresh. The third lambda opens the microphone settings through panes,
    // which records the call. With no updater given, the screen uses noUpdates, which has no feed
    // settings.
    BehaviorsScreen& show(SoftwareUpdates* with = nullptr, QSize size = {1000, 700})
    {
        PermissionReads reads{[this]() -> QCoro::Task<Access> { co_return microphone; }, [this] { return trusted; },
                              [this] { return openMicrophoneSettings(panes); }};
        screen = std::make_unique<BehaviorsScreen>(context(), behaviorSettings,
                                                   applicationLoginItem({config.path(), config.path(), std::nullopt}),
                                                   with ? *with : noUpdates, std::move(reads));
        // showAt sizes and shows the screen. settle then lets the record be created and the first
        // permission read finish.
        showAt(screen.get(), size);
        settle();
        return *screen;
    }
    StudioSwitch* toggle(const QString& title) { return screen->switchOf(title.toStdString()); }
    QList<bool> switches()
    {
        QList<bool> out;
        for (const QString& title : kTitles)
            out << toggle(title)->isChecked();
        return out;
    }
    void flip(const QString& title)
    {
        click(toggle(title));
        settle();
    }
    // Valid only after show, which is where the record is created.
    UserPreferences& row() { return *screen->model().settings().preferences(); }
    fs::path entry() const { return config / "autostart" / "quorvale.Parlane.desktop"; }
    // Emits the application becoming active, as happens when the user returns from another window.
    // The screen reacts by reading the permissions again.
    void becomeActive()
    {
        emit qGuiApp->applicationStateChanged(Qt::ApplicationActive);
        settle();
    }
    // The widget's place among its section's visible children, from the top.
    static int placeInSection(QWidget* section, QWidget* widget)
    {
        // Counts only visible QWidget children, in children() order. Hidden widgets are skipped,
        // and the result is -1 when the widget is not a visible child.
        int place = 0;
        for (QObject* child : section->children())
            if (auto* w = qobject_cast<QWidget*>(child); w && w->isVisible()) {
                if (w == widget)
                    return place;
                ++place;
            }
        return -1;
    }

    TempDir config;
    TempDir dir;
    // The defaults file lives in a temporary folder, so the updater's setting written here never
    // touches the user's real defaults.
    platform::UserDefaults defaults{"test.behaviors", dir / "defaults.plist"};
    NoDriver driver;
    // A nullopt for the update settings means there is no feed. Screens shown with this object
    // have an updates panel but nothing to drive it.
    SoftwareUpdates noUpdates{platform::Environment{}, std::nullopt, "0.1.0", defaults, driver, clock()};
    platform::FakeSystemSettings panes;
    bool trayShown = true;
    // BehaviorSettings asks trayShown whether the desktop has a tray. A test sets it before show,
    // or before the screen is shown again.
    BehaviorSettings behaviorSettings{[this] { return trayShown; }};
    Access microphone = Access::granted;
    bool trusted = true;
    std::unique_ptr<BehaviorsScreen> screen;
};

// The first showing creates exactly one record and saves it at once. It lays out the three groups
// with their counts and notes, gives each switch an accessible name and description, and starts
// with no banners and no scroll.
TEST_F(BehaviorsScreenTest, FirstShowingMakesTheRecordAndShowsTheDefaults)
{
    ASSERT_TRUE(context().fetch<UserPreferences>().empty());
    show();
    const auto rows = context().fetch<UserPreferences>();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_FALSE(context().hasChanges()) << "made and saved";
    EXPECT_EQ(switches(), (QList<bool>{true, true, true, false, true, true, true, false, true, false}));
    EXPECT_FALSE(fs::exists(entry()));

    EXPECT_EQ(shownText(reinterpret_cast<QWidget*>(screen->listColumn()->countText())), "3 GROUPS");
    const auto seen = groupRowsSeen(*screen->groupRows());
    EXPECT_EQ(seen.titles, (QStringList{"Dictation", "Output", "System"}));
    EXPECT_EQ(seen.metas, (QStringList{"4 settings", "3 settings", "3 settings"}));
    // The first name belongs to the list itself. Each group after it is spoken as its title
    // followed by its setting count.
    EXPECT_EQ(accessibleNames(*screen->groupRows()),
              (QStringList{"Behaviors", "Dictation, 4 settings", "Output, 3 settings", "System, 3 settings"}));
    EXPECT_EQ(shownText(reinterpret_cast<QWidget*>(screen->crumb()->line())), "DEFAULTS FOR EVERY DICTATION");

    const QStringList texts = visibleTexts(screen.get());
    for (const char* text :
         {"Behaviors", "Reset to defaults", "Dictation", "Output", "System", "Updates",
          "Verbatim skips polishing entirely, whatever these say — it's the null Style.",
          "Turning off \"Keep the original transcript\" applies to new recordings only. Originals already stored "
          "stay exactly where they are.",
          "These are the defaults for every dictation. Anything here can be overridden for a single take from the "
          "tray."})
        EXPECT_TRUE(texts.contains(QString::fromUtf8(text))) << text;
    // The Updates panel must sit above the closing note in reading order.
    EXPECT_LT(texts.indexOf("Updates"),
              texts.indexOf("These are the defaults for every dictation. Anything here can "
                            "be overridden for a single take from the tray."));
    // The login item row has no detail in the table, so no detail label is created for it.
    EXPECT_EQ(screen->row("Launch at login")->detailText(), nullptr);
    EXPECT_EQ(screen->row("Stop on silence")->detailText()->text(), "End the recording after 2s of quiet");
    for (const auto group : BehaviorsScreenModel::groups())
        for (const auto& b : behaviors(group)) {
            EXPECT_TRUE(screen->groupBox(group)->isAncestorOf(screen->row(b.title))) << b.title;
            // A screen reader says the switch by its row.
            const AccessibleNode toggle = accessibleOf(screen->switchOf(b.title));
            EXPECT_EQ(toggle.role, QAccessible::CheckBox) << b.title;
            EXPECT_EQ(toggle.name.toStdString(), b.title);
            // A row without a detail gives an empty description, not a missing one.
            EXPECT_EQ(toggle.description.toStdString(), b.detail.value_or("")) << b.title;
            EXPECT_EQ(toggle.iface->state().checked, screen->switchOf(b.title)->isChecked()) << b.title;
        }
    EXPECT_FALSE(screen->microphoneBanner()->isVisible());
    EXPECT_FALSE(screen->accessibilityBanner()->isVisible());
    EXPECT_EQ(screen->pane()->scrollArea()->verticalScrollBar()->value(), 0) << "no scroll at first";
    shot(screen.get(), "dictation");
}

// Where the desktop shows no tray, the tray switch and the closing note say so rather than point to it; a panel that
// comes later is seen at the next showing.
TEST_F(BehaviorsScreenTest, WithoutATrayTheScreenSaysSo)
{
    // Set before show, so the very first layout already reads that there is no tray.
    trayShown = false;
    show();
    const QString none = "This desktop shows no tray, so the mic has nowhere to appear";
    EXPECT_EQ(screen->row("Show in tray")->detailText()->text(), none);
    EXPECT_EQ(accessibleOf(screen->switchOf("Show in tray")).description, none);
    EXPECT_EQ(screen->closingNote()->text(), "These are the defaults for every dictation.");
    // No visible text may contain "tray.", which rules out the closing note's sentence about the
    // tray.
    EXPECT_FALSE(visibleTexts(screen.get()).join('\n').contains("tray."));
    shot(screen.get(), "no-tray");

    // The tray flag is read each time the screen shows, so a hide followed by a show picks up the
    // change without building a new screen.
    trayShown = true;
    screen->hide();
    screen->show();
    settle();
    EXPECT_EQ(screen->row("Show in tray")->detailText()->text(), "A small mic you can click instead of using the shortcut");
    EXPECT_EQ(screen->closingNote()->text(), "These are the defaults for every dictation. Anything here can be "
                                             "overridden for a single take from the tray.");
}

// Turning polishing off disables Auto polish and dims it to 0.45 opacity. Its detail and stored
// value stay as they were, screen readers hear it as disabled, and other rows stay at full
// opacity.
TEST_F(BehaviorsScreenTest, PolishingOffDimsAutoPolishWhichKeepsItsValue)
{
    show();
    flip("Enable polishing");
    EXPECT_FALSE(row().polishEnabled());
    StudioGroupRow* autoPolish = screen->row("Auto polish");
    EXPECT_FALSE(autoPolish->isEnabled());
    EXPECT_DOUBLE_EQ(dimmingOf(autoPolish), 0.45);
    EXPECT_EQ(autoPolish->detailText()->text(), "Start the moment you stop speaking");
    EXPECT_TRUE(toggle("Auto polish")->isChecked()) << "the stored value shows";
    EXPECT_FALSE(accessibleOf(toggle("Enable polishing")).iface->state().checked);
    EXPECT_TRUE(accessibleOf(toggle("Auto polish")).iface->state().disabled);
    EXPECT_DOUBLE_EQ(dimmingOf(screen->row("Trim silence")), 1.0);
    shot(screen.get(), "polishing-off");

    // A click on the disabled row goes nowhere.
    row().setAutoStartPolish(false);
    context().save();
    settle();
    EXPECT_FALSE(toggle("Auto polish")->isChecked());
    // The click lands on a disabled row, so neither the record nor the switch moves.
    flip("Auto polish");
    EXPECT_FALSE(row().autoStartPolish());
    EXPECT_FALSE(toggle("Auto polish")->isChecked());

    flip("Enable polishing");
    EXPECT_TRUE(screen->row("Auto polish")->isEnabled());
    EXPECT_DOUBLE_EQ(dimmingOf(screen->row("Auto polish")), 1.0);
}

TEST_F(BehaviorsScreenTest, ResetAsksThenPutsTheTenSwitchesBack)
{
    // The updater's own setting is turned on first, to show later that a reset leaves it alone.
    defaults.set(platform::UpdateChecker::automaticKey, true);
    show();
    row().setDefaultLanguage("fr-FR");
    flip("Enable polishing");
    // Written directly because, with polishing off, the Auto polish switch is disabled and cannot
    // be flipped.
    row().setAutoStartPolish(false);
    for (const char* title : {"Trim silence", "Always copy to clipboard", "Show in tray"})
        flip(title);
    flip("Play a sound");
    flip("Launch at login");
    ASSERT_TRUE(fs::exists(entry()));
    // Paste, Keep, Launch and Play are the only switches on after this setup. Stop on silence is
    // still at its default, which is off.
    const QList<bool> changed{false, false, false, false, true, false, true, true, false, true};
    EXPECT_EQ(switches(), changed);

    // The first reset is answered with Cancel. The confirmation flag must drop while every switch
    // and the login item stay as they were.
    click(screen->resetButton());
    settle();
    ASSERT_NE(screen->resetAlert(), nullptr);
    EXPECT_TRUE(screen->model().isConfirmingReset());
    EXPECT_EQ(messageBoxText(),
              QString::fromUtf8("Reset behaviors to defaults?\nThe ten switches on this screen go "
                                "back to how they shipped. Nothing else changes — your styles, "
                                "models, dictionary and recordings are untouched."));
    shot(screen->resetAlert(), "reset-alert");
    ASSERT_TRUE(answerMessageBox("Cancel"));
    settle();
    EXPECT_FALSE(screen->model().isConfirmingReset());
    EXPECT_EQ(switches(), changed);
    EXPECT_TRUE(fs::exists(entry()));

    click(screen->resetButton());
    settle();
    ASSERT_TRUE(answerMessageBox("Reset"));
    settle();
    // Answering the dialog removes it, so the screen no longer holds an alert.
    EXPECT_EQ(screen->resetAlert(), nullptr);
    EXPECT_EQ(switches(), (QList<bool>{true, true, true, false, true, true, true, false, true, false}));
    EXPECT_TRUE(row().polishEnabled());
    EXPECT_TRUE(row().autoStartPolish());
    EXPECT_FALSE(fs::exists(entry()));
    EXPECT_FALSE(context().hasChanges());
    EXPECT_EQ(row().defaultLanguage(), "fr-FR");
    EXPECT_EQ(defaults.boolForKey(platform::UpdateChecker::automaticKey), true) << "the updater's setting stays";
    EXPECT_TRUE(behaviorSettings.showsMenuBarItem());
}

// Flipping the tray switch saves at once and notifies the observer exactly once. The login switch
// creates and removes the autostart file, and a refused registration only logs.
TEST_F(BehaviorsScreenTest, MenuBarAndLoginItem)
{
    show();
    int notifications = 0;
    auto watch = behaviorSettings.observeShowsMenuBarItem([&](const bool&) { ++notifications; });
    flip("Show in tray");
    EXPECT_EQ(row().showInMenuBar(), false);
    EXPECT_FALSE(context().hasChanges());
    EXPECT_FALSE(behaviorSettings.showsMenuBarItem());
    EXPECT_EQ(notifications, 1);

    flip("Launch at login");
    EXPECT_TRUE(fs::exists(entry()));
    EXPECT_TRUE(toggle("Launch at login")->isChecked());
    flip("Launch at login");
    EXPECT_FALSE(fs::exists(entry()));

    // Refused: a file stands where the autostart folder goes.
    fs::remove_all(config / "autostart");
    std::ofstream(config / "autostart") << "not a folder";
    platform::LogCapture capture;
    flip("Launch at login");
    EXPECT_FALSE(toggle("Launch at login")->isChecked());
    EXPECT_EQ(capture.messages("launch-at-login").size(), 1u);
    EXPECT_EQ(messageBoxText(), "") << "only a log line";
}

// Both permissions refused: two banners with fixed texts, each placed first in its section. The
// frames are capped in width and outlined in a warm colour, the microphone button opens the pane,
// and the banners follow later changes when the app becomes active.
TEST_F(BehaviorsScreenTest, BannersFollowThePermissions)
{
    microphone = Access::denied;
    trusted = false;
    show();
    MicrophonePermissionBanner* mic = screen->microphoneBanner();
    AccessibilityPermissionBanner* ax = screen->accessibilityBanner();
    ASSERT_TRUE(mic->isVisible());
    ASSERT_TRUE(ax->isVisible());
    EXPECT_EQ(mic->titleText()->text(), "Parlane can't hear you");
    EXPECT_EQ(mic->messageText()->text(),
              QString::fromUtf8("No microphone could be opened. Until one can, every take is refused rather than "
                                "capturing silence."));
    EXPECT_EQ(ax->titleText()->text(), "Parlane can't paste yet");
    EXPECT_EQ(ax->messageText()->text(),
              QString::fromUtf8("Pasting into another app needs the X server's XTEST extension, which this display "
                                "doesn't offer. Until it does, results are left on the clipboard for you to paste "
                                "with Ctrl+V."));
    EXPECT_EQ(ax->button(), nullptr) << "X11 has no setting to open for it";
    // Each banner must be the first visible child of its section: microphone in Dictation,
    // accessibility in Output.
    EXPECT_EQ(placeInSection(screen->section(BehaviorGroup::dictation), mic), 0) << "at the top of Dictation";
    EXPECT_EQ(placeInSection(screen->section(BehaviorGroup::output), ax), 0) << "at the top of Output";
    EXPECT_EQ(mic->button()->text(), "Open Sound Settings");
    EXPECT_TRUE(mic->button()->prominent());
    EXPECT_TRUE(mic->button()->isEnabled());
    for (PermissionBanner* banner : {static_cast<PermissionBanner*>(mic), static_cast<PermissionBanner*>(ax)}) {
        // Even at the 1000-pixel window the frames stay within 680 pixels, and each message wraps,
        // so it is taller than its title.
        EXPECT_LE(banner->frame()->width(), 680);
        EXPECT_GT(banner->messageText()->height(), banner->titleText()->height()) << "the message wraps";
    }
    shot(screen.get(), "banners");
    // Wide enough for the cap: the frame stops at 680, its outline the warning colour, not a grey line.
    showAt(screen.get(), {1500, 700});
    settle();
    EXPECT_EQ(mic->frame()->width(), 680);
    // Samples the frame's left edge at half its height. A grey line has red and blue about equal,
    // so a gap above 40 means the warm warning colour is drawn.
    const QColor outline = pixelAt(mic->frame(), {0, mic->frame()->height() / 2});
    EXPECT_GT(outline.red() - outline.blue(), 40) << outline.name().toStdString();

    click(mic->button());
    // Clicking the button goes through the reads' opener, and panes records one open call for the
    // microphone settings address.
    EXPECT_EQ(panes.calls, (std::vector<std::string>{std::string("open ") + kMicrophoneSettingsAddress}));
    panes.calls.clear();

    // Granted in the settings; coming back removes the banners without reopening the screen.
    microphone = Access::granted;
    trusted = true;
    becomeActive();
    EXPECT_FALSE(mic->isVisible());
    EXPECT_FALSE(ax->isVisible());
    // With the banner hidden, the group box is again the first visible child of Dictation.
    EXPECT_EQ(placeInSection(screen->section(BehaviorGroup::dictation), screen->groupBox(BehaviorGroup::dictation)), 0);

    // Not yet asked is no refusal.
    microphone = Access::undetermined;
    becomeActive();
    EXPECT_FALSE(mic->isVisible());
    microphone = Access::denied;
    becomeActive();
    EXPECT_TRUE(mic->isVisible());
}

// Serves a signed feed from a loopback server. The feed body is held back until the gate opens, so
// a check stays in progress for as long as the test needs.
class UpdateFeed {
public:
    UpdateFeed()
    {
        const std::string feed = R"({"version":"0.1.0","releasePage":"https://example.org/","notes":""})";
        // The signature covers the exact feed bytes and is served on its own path. settings()
        // hands the matching public key to the checker.
        const std::string signature = signer.signBase64(feed);
        server.server().Get("/feed.json", [this, feed](const httplib::Request&, httplib::Response& response) {
            // Blocks the server's handler until the gate is released.
            gate.waitForRelease();
            response.set_content(feed, "application/json");
        });
        server.server().Get("/feed.json.sig", [signature](const httplib::Request&, httplib::Response& response) {
            response.set_content(signature, "text/plain");
        });
        server.start();
    }
    // Opens the gate so a handler still waiting can return before the server shuts down.
    ~UpdateFeed() { gate.set(true, false); }

    platform::UpdateSettings settings() const
    {
        return {server.url("/feed.json"), server.url("/feed.json.sig"), signer.publicKey()};
    }
    int feedRequests() const
    {
        // Counts only requests for the feed itself; signature requests are left out.
        int count = 0;
        for (const auto& request : server.requests())
            count += request.target == "/feed.json";
        return count;
    }

    Ed25519Signer signer;
    BodyGate gate;
    // Declared last, so it is destroyed first, while the gate and signer its handlers use still
    // exist.
    LoopbackServer server;
};

// With no updater, the automatic switch refuses to turn on and writes nothing to defaults. The
// check button is disabled and dimmed to 0.45.
TEST_F(BehaviorsScreenTest, UpdatesPanelWithoutAnUpdater)
{
    show();
    UpdatesPanel* panel = screen->updatesPanel();
    EXPECT_EQ(panel->automaticRow()->titleText()->text(), "Check automatically");
    EXPECT_EQ(panel->automaticRow()->detailText()->text(),
              "Look for a new version in the background and offer it when there is one");
    EXPECT_EQ(panel->checkRow()->titleText()->text(), QString::fromUtf8("Check for updates…"));
    EXPECT_EQ(panel->checkRow()->detailText()->text(),
              QString::fromUtf8("Ask now. Updates are signed; Parlane refuses one that isn’t."));
    EXPECT_EQ(panel->checkButton()->text(), "Check now");
    EXPECT_FALSE(panel->checkButton()->prominent());

    EXPECT_FALSE(panel->automaticSwitch()->isChecked());
    click(panel->automaticSwitch());
    settle();
    EXPECT_FALSE(panel->automaticSwitch()->isChecked()) << "deaf without an updater";
    EXPECT_FALSE(defaults.object(platform::UpdateChecker::automaticKey));
    EXPECT_FALSE(panel->checkButton()->isEnabled());
    EXPECT_DOUBLE_EQ(dimmingOf(panel->checkButton()), 0.45);
}

// A check disables and dims the button until the held feed answers. A second click during the
// check sends no new request. The automatic switch writes the defaults key both ways.
TEST_F(BehaviorsScreenTest, UpdatesPanelDrivesTheChecker)
{
    UpdateFeed feed;
    SoftwareUpdates updates(platform::Environment{}, feed.settings(), "0.1.0", defaults, driver, clock());
    ASSERT_NE(updates.controller(), nullptr);
    show(&updates);
    UpdatesPanel* panel = screen->updatesPanel();
    StudioButton* check = panel->checkButton();
    EXPECT_TRUE(check->isEnabled());
    EXPECT_DOUBLE_EQ(dimmingOf(check), 1.0);
    click(check);
    // The button is disabled right after the click, because the server is still holding the feed.
    EXPECT_FALSE(check->isEnabled()) << "held by the server";
    EXPECT_DOUBLE_EQ(dimmingOf(check), 0.45);
    ASSERT_TRUE(waitUntil([&] { return feed.feedRequests() == 1; }, "the feed request", DeferredDeletes::run));
    click(check);
    shot(panel, "checking");
    // Releasing the gate lets the feed answer, so the check can finish.
    feed.gate.set(true, false);
    ASSERT_TRUE(
        waitUntil([&] { return check->isEnabled(); }, "the check button to be enabled again", DeferredDeletes::run));
    EXPECT_DOUBLE_EQ(dimmingOf(check), 1.0);
    EXPECT_EQ(feed.feedRequests(), 1) << "one check";

    EXPECT_FALSE(panel->automaticSwitch()->isChecked());
    click(panel->automaticSwitch());
    EXPECT_TRUE(panel->automaticSwitch()->isChecked());
    EXPECT_TRUE(updates.automaticallyChecksForUpdates());
    EXPECT_EQ(defaults.boolForKey(platform::UpdateChecker::automaticKey), true);
    click(panel->automaticSwitch());
    EXPECT_EQ(defaults.boolForKey(platform::UpdateChecker::automaticKey), false);
    EXPECT_FALSE(panel->automaticSwitch()->isChecked());
    // Waits for the check to end before the feed and the updater are destroyed.
    ASSERT_TRUE(
        waitUntil([&] { return updates.canCheckForUpdates(); }, "the update check to end", DeferredDeletes::run));
}

TEST_F(BehaviorsScreenTest, ChoosingAGroupScrollsItsSectionToTheTop)
{
    // The denied microphone adds a banner, and the 420-pixel height makes the pane tall enough to
    // scroll.
    microphone = Access::denied;
    show(nullptr, {1000, 420});
    QScrollBar* bar = screen->pane()->scrollArea()->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    const auto choose = [&](int index) {
        click(screen->groupRows(), screen->groupRows()->rowRect(index).center());
        settle();
    };
    // Gives the section's top within the scrolled content, clamped to the bar's maximum, because a
    // section near the end cannot scroll any higher than that.
    const auto top = [&](BehaviorGroup group) {
        const int y = screen->section(group)->mapTo(screen->pane()->scrollArea()->widget(), QPoint(0, 0)).y();
        return std::min(y, bar->maximum());
    };
    choose(2);
    EXPECT_TRUE(screen->groupRows()->source()->row(2).isSelected);
    EXPECT_EQ(bar->value(), top(BehaviorGroup::system));
    EXPECT_GT(bar->value(), 0);
    EXPECT_TRUE(screen->section(BehaviorGroup::dictation)->isVisible()) << "all sections stay";
    shot(screen.get(), "system");
    choose(1);
    EXPECT_EQ(bar->value(), top(BehaviorGroup::output));
    shot(screen.get(), "output");
    choose(0);
    // The banner lies inside the Dictation section, so scrolling to that section puts the banner
    // at the top.
    EXPECT_EQ(bar->value(), top(BehaviorGroup::dictation)) << "the Dictation section, banner first, at the top";
}

// Changes written straight to the record show up after settle. A failed save leaves the switch and
// the record changed and the edit pending, with no message box.
TEST_F(BehaviorsScreenTest, ChangesElsewhereShowAndAFailedSaveKeepsTheSwitch)
{
    show();
    row().setPlaySound(true);
    row().setPolishEnabled(false);
    settle();
    EXPECT_TRUE(toggle("Play a sound")->isChecked());
    EXPECT_DOUBLE_EQ(dimmingOf(screen->row("Auto polish")), 0.45);

    context().injectFailure(platform::StoreOperation::save, 1);
    flip("Stop on silence");
    EXPECT_TRUE(toggle("Stop on silence")->isChecked());
    EXPECT_EQ(row().stopOnSilence(), true);
    EXPECT_TRUE(context().hasChanges());
    EXPECT_EQ(messageBoxText(), "");
}

// A banner that comes up while the screen shows is said at once, as an alert, with its title and message; one that
// goes says nothing, and one that comes back is said again.
TEST_F(BehaviorsScreenTest, ABannerThatComesUpIsSaid)
{
    show();
    MicrophonePermissionBanner* mic = screen->microphoneBanner();
    ASSERT_FALSE(mic->isVisible());
    settle();
    // Created after settle, so only events from here on are logged.
    AccessibleEventLog log;
    const QString said = mic->titleText()->text() + "\n" + mic->messageText()->text();
    microphone = Access::denied;
    becomeActive();
    ASSERT_TRUE(mic->isVisible());
    // Showing the banner must raise exactly one alert, sent on the banner itself.
    const auto alerts = log.of(QAccessible::Alert);
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts.front().object, mic);
    EXPECT_EQ(log.announced(), QStringList{said});
    EXPECT_TRUE(accessibleTexts(mic).contains(mic->titleText()->text()));

    log.clear();
    microphone = Access::granted;
    becomeActive();
    EXPECT_FALSE(mic->isVisible());
    // Hiding the banner sends no alert.
    EXPECT_TRUE(log.of(QAccessible::Alert).empty());
    microphone = Access::denied;
    becomeActive();
    // The log was cleared earlier, so this checks that the returning banner is announced once more
    // with the same title and message.
    EXPECT_EQ(log.announced(), QStringList{said});
}

} // namespace
} // namespace parlane
