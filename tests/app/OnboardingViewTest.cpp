/*
 * Drives the onboarding sheet through the fixture: `open()` builds the view from the fixture's
 * speech, store, system engines and permission state, and the helpers `find`, `reason`,
 * `continueOpen` and `statusOf` read back what it shows. Each test sets that state first, then
 * opens the sheet, then acts on it with clicks, keys or store progress reports. Downloads are
 * scripted. `speech.held` fills once a download is waiting, `speech.letGo()` releases it, and
 * `speech.fail` makes the released download fail. `until` waits on a predicate, and `shot`
 * captures the sheet at named moments. The last test checks the download bar's text and fraction
 * helpers directly, with no sheet.
 */
#include "OnboardingViewFixture.h"
#include "app/views/OnboardingDownloadBar.h"
#include "catalog/DownloadDetail.h"
#include "catalog/DownloadPhase.h"
#include "kit/CapsuleProgress.h"
#include "kit/FocusRing.h"
#include "kit/Hairline.h"
#include "kit/StudioPalette.h"
#include "support/platform/speech/ScriptedSpeechTranscriber.h"
#include "widgets/AccessibleTree.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLayout>
#include <QPointer>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace parlane;
using namespace parlane::testing;

// With a speech engine already present and a preferences row, the flow has nothing to prepare, so
// it goes straight to its last step with no Back button.
TEST_F(OnboardingViewTest, ReadyAtPrepareOpensOnTheFirstTakeAndStartDictatingWritesAndCloses)
{
    speech.present = true;
    addPreferences()->setSttProvider("apple");
    open();
    EXPECT_EQ(view->model().steps(), std::vector{OnboardingFlow::Step::firstTake});
    EXPECT_EQ(find("onboarding.back"), nullptr);
    EXPECT_EQ(shownText(find("onboarding.firstTake.title")), "Press Ctrl+Alt+Space and talk");
    EXPECT_EQ(shownText(find("onboarding.firstTake.body")),
              "In any app, click where the words should go, press Ctrl+Alt+Space, talk, and press it again. Parlane "
              "pastes what you said right there.");
    // The sheet is a modal dialog of at least 520 by 440 with a close button and no minimise or
    // maximise, so it can't be put out of the way.
    EXPECT_GE(view->minimumWidth(), 520);
    EXPECT_GE(view->minimumHeight(), 440);
    EXPECT_TRUE(view->isModal());
    EXPECT_TRUE(view->windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(view->windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
    shot(view.get(), "first-take");

    bool closed = false;
    // `closed` is the sheet's own signal for finishing, which is different from `closeRequested`
    // in the next test.
    QObject::connect(view.get(), &OnboardingView::closed, [&] { closed = true; });
    QTest::keyClick(view.get(), Qt::Key_Return);
    EXPECT_TRUE(closed) << "Return is Start Dictating here";
    EXPECT_FALSE(view->isVisible());
    // Return has already written the row. It was stored as "apple" but is saved with the local
    // provider and `kParakeetID`, the engine the flow found ready.
    const auto saved = context().fetch<UserPreferences>().front();
    EXPECT_TRUE(saved->onboardingCompleted());
    EXPECT_EQ(saved->sttProvider(), "local");
    EXPECT_EQ(saved->selectedSTTModelID(), kParakeetID);
}

TEST_F(OnboardingViewTest, EmptyCatalogueKeepsContinueShutAndOnlySkipCloses)
{
    // Removing the manifest leaves the store with no engines, so the sheet shows its
    // still-checking state.
    std::filesystem::remove(resources() / "manifest.json");
    open();
    EXPECT_TRUE(store.engines().empty());
    QWidget* card = find("onboarding.permissions");
    ASSERT_TRUE(card);
    EXPECT_TRUE(qobject_cast<Hairline*>(card->layout()->itemAt(0)->widget())) << "the card begins with a divider";
    EXPECT_EQ(reason(), "Checking which speech engines this computer has…");
    EXPECT_FALSE(continueOpen());
    EXPECT_EQ(continueButton()->accessibleDescription(), "Checking which speech engines this computer has…");
    EXPECT_EQ(shownText(find<KitText>("onboarding.intro")),
              "Three things and you're dictating. Everything else starts on a sensible default you can change later.");
    shot(view.get(), "empty-catalogue");

    int closeRequests = 0;
    QObject::connect(view.get(), &OnboardingView::closeRequested, [&] { ++closeRequests; });
    // Four ways of dismissing are tried in turn: Escape, a close event, `reject()` and Return on
    // the disabled Continue. Only the close event reaches the presenter as `closeRequested`, and
    // none of them hides the sheet.
    QTest::keyClick(view.get(), Qt::Key_Escape);
    QCloseEvent close;
    QApplication::sendEvent(view.get(), &close);
    view->reject();
    QTest::keyClick(view.get(), Qt::Key_Return);
    settle();
    EXPECT_TRUE(view->isVisible()) << "Escape, a close event, reject() and a disabled Continue leave it up";
    EXPECT_EQ(closeRequests, 1) << "the close event goes to the presenter";

    EXPECT_TRUE(qobject_cast<StudioButton*>(find("onboarding.skip"))->plain()) << "Skip is borderless";
    // Skip is the one way out while Continue is shut.
    click(find("onboarding.skip"));
    EXPECT_FALSE(view->isVisible());
}

TEST_F(OnboardingViewTest, WithoutCoreMLNoEngineCanRunNothingIsOfferedAndSkipLeavesNoneChosen)
{
    // A default-constructed Core ML runtime, with the microphone denied, leaves no engine able to
    // run.
    systemEngines.coreML = platform::CoreMLRuntime();
    microphone = Access::denied;
    auto row = addPreferences();
    open();
    // An essentials step comes before the first take. With every engine unavailable, the model
    // shows the first one, `kParakeetID`.
    EXPECT_EQ(view->model().steps(), (std::vector{OnboardingFlow::Step::essentials, OnboardingFlow::Step::firstTake}));
    EXPECT_EQ(view->model().engineID(), kParakeetID) << "every engine is unavailable: the first one is shown";
    EXPECT_EQ(view->model().readiness(), EngineReadiness::noEngine);
    const QString engineRow = "onboarding.engine." + QString::fromStdString(kParakeetID);
    EXPECT_EQ(statusOf(engineRow),
              "Parakeet can't run on this computer: it is compiled for Apple's Core ML, which this system does not have.");
    // No Download button is offered for a model that could not load once downloaded.
    EXPECT_EQ(find(engineRow + ".download"), nullptr) << "no download of a model that cannot load";
    EXPECT_EQ(reason(), "Continue needs a speech engine, and none can run on this computer. Skip to use Parlane "
                        "without dictation.");
    EXPECT_EQ(shownText(find<KitText>("onboarding.intro")),
              "No speech engine can run on this computer, so dictation can't start here. Polishing, Styles, the "
              "dictionary and history still work, each on a sensible default you can change later.");
    EXPECT_FALSE(continueOpen());
    EXPECT_EQ(find("onboarding.permissions.note"), nullptr) << "no word of finishing or of takes";
    shot(view.get(), "no-engine-can-run");

    // Skip still completes onboarding. The provider stays local, since the system transcriber
    // can't run here either, and no model is chosen.
    click(find("onboarding.skip"));
    EXPECT_FALSE(view->isVisible());
    EXPECT_TRUE(row->onboardingCompleted());
    EXPECT_EQ(row->sttProviderChoice(), STTProvider::local) << "the system transcriber cannot run here either";
    EXPECT_EQ(row->selectedSTTModelID(), "");
}

TEST_F(OnboardingViewTest, OnAShortScreenTheBodyScrollsAndTheButtonsStayInView)
{
    // The same unavailable-engine setup, with the microphone denied and `trusted` false, gives the
    // body its warning rows.
    systemEngines.coreML = platform::CoreMLRuntime();
    microphone = Access::denied;
    trusted = false;
    open();
    auto* body = find<QScrollArea>("onboarding.body");
    ASSERT_TRUE(body);
    // A scroll bar maximum of 0 means the body fits, so at normal size nothing scrolls.
    EXPECT_EQ(body->verticalScrollBar()->maximum(), 0) << "where the screen has room, the sheet grows to its content";

    // A body taller than the screen, as at 150 % on a 1440×900 screen.
    view.reset();
    // Thirty copies of the sentence make the microphone's cause long enough for the body to
    // outgrow any screen. The sheet is built again so that it reads the new text.
    for (int i = 0; i < 30; ++i)
        microphoneCause += " The device reported an error while it was being opened.";
    open();
    settle();
    body = find<QScrollArea>("onboarding.body");
    ASSERT_TRUE(body);
    const int room = view->screen()->availableGeometry().height();
    // The sheet keeps `kFrameAllowance` pixels of the available height free for the window frame.
    EXPECT_LE(view->height(), room - OnboardingView::kFrameAllowance);
    EXPECT_GT(body->verticalScrollBar()->maximum(), 0) << "the body scrolls";
    for (const char* name : {"onboarding.skip", "onboarding.continue"}) {
        QWidget* button = find(name);
        ASSERT_TRUE(button) << name;
        // Each button's rectangle is mapped into the sheet's coordinates, so containment means it
        // sits wholly inside the sheet's rectangle.
        const QRect shown(button->mapTo(view.get(), QPoint(0, 0)), button->size());
        EXPECT_TRUE(view->rect().contains(shown)) << name << " is within the sheet";
    }
    shot(view.get(), "short-screen");
}

TEST_F(OnboardingViewTest, DownloadRowFollowsTheStoreFromDownloadToInstalled)
{
    microphone = Access::denied;
    trusted = false;
    open();
    const QString engine = QString::fromStdString("onboarding.engine." + kParakeetID);
    auto* download = find<StudioButton>(engine + ".download");
    ASSERT_TRUE(download);
    // The button shows the model's size, and its accessible name adds the model's name for a
    // screen reader.
    EXPECT_EQ(shownText(download), "Download 640 MB");
    EXPECT_EQ(accessibleOf(download).role, QAccessible::Button);
    EXPECT_EQ(accessibleOf(download).name, "Download Parakeet, 640 MB");
    // Every control must carry a name. On failure the whole accessible tree is printed.
    EXPECT_TRUE(unnamedControls(view.get()).empty()) << accessibleTreeText(view.get()).toStdString();
    EXPECT_EQ(reason(), "Press Download on the Transcription row — Parlane needs Parakeet to hear you.");

    click(download);
    // Once the scripted download is held, the row has turned into a Cancel button and a progress
    // bar at zero.
    until([&] { return speech.held.has_value(); });
    ASSERT_TRUE(find(engine + ".cancel"));
    auto* bar = find<OnboardingDownloadBar>(engine + ".progress");
    ASSERT_TRUE(bar);
    EXPECT_EQ(bar->line(), "Zero KB of 640 MB");
    EXPECT_EQ(bar->accessibleName(), "Parakeet download");
    EXPECT_EQ(reason(), "Continue unlocks when Parakeet has finished downloading.");
    EXPECT_FALSE(continueOpen());
    // The bar is set to 320,000,000 of 640,000,000 bytes, half way, for the "downloading" shot.
    store.storeProgress(kParakeetID, {kParakeetID, 320000000, 640000000, 4000000, DownloadPhase::transferring});
    until([] { return true; });
    shot(view.get(), "downloading");

    // A stalled report with a rate of 0 adds Retry beside Cancel and turns the bar's line into the
    // danger-coloured stall message. Continue stays shut.
    store.storeProgress(kParakeetID, {kParakeetID, 320000000, 640000000, 0, DownloadPhase::stalled});
    until([] { return true; });
    ASSERT_TRUE(find(engine + ".cancel"));
    ASSERT_TRUE(find(engine + ".retry")) << "Cancel and Retry side by side";
    EXPECT_EQ(accessibleOf(find(engine + ".cancel")).name, "Cancel Parakeet download");
    EXPECT_EQ(accessibleOf(find(engine + ".retry")).name, "Retry Parakeet download");
    EXPECT_TRUE(unnamedControls(view.get()).empty()) << accessibleTreeText(view.get()).toStdString();
    bar = find<OnboardingDownloadBar>(engine + ".progress");
    EXPECT_EQ(shownText(bar->lineText()),
              "Download stalled — nothing has arrived for 30 seconds. Retry, or cancel and try again later.");
    EXPECT_EQ(bar->lineText()->color(), StudioPalette::danger);
    EXPECT_EQ(reason(), "Continue unlocks when Parakeet has finished downloading.");
    shot(view.get(), "stalled");

    // Releasing the held download lets it finish. The test then waits for the store to list the
    // model as installed.
    speech.letGo();
    until([&] { return store.installedIDs().contains(kParakeetID); });
    // Continue opens and the bar goes, with no need to reopen the sheet.
    EXPECT_TRUE(continueOpen()) << "installed without reopening";
    EXPECT_EQ(find(engine + ".progress"), nullptr);
    EXPECT_EQ(statusOf(engine), "Parakeet is installed. Switch engines any time on the Models screen.");
    shot(view.get(), "ready");
}

// A download's reports reach the sheet one after another: the keyboard stays on the control it was on, and the bar
// shown takes the figures.
TEST_F(OnboardingViewTest, TheKeyboardStaysOnItsControlThroughTheDownloadsReports)
{
    open();
    // The window is activated so that focus and the focus ring behave as they would for a user.
    activate(view.get());
    const QString engine = QString::fromStdString("onboarding.engine." + kParakeetID);
    click(find(engine + ".download"));
    until([&] { return speech.held.has_value(); });
    std::int64_t written = 0;
    // Each report adds 64,000,000 bytes of the 640,000,000 and settles the event loop. `written`
    // carries on across both passes of the outer loop, so the ten reports end at exactly
    // 640,000,000.
    const auto report = [&](DownloadPhase phase) {
        written += 64000000;
        store.storeProgress(kParakeetID, {kParakeetID, written, 640000000, 4000000, phase});
        settle();
    };
    for (const QString& name : {QStringLiteral("onboarding.continue"), engine + ".cancel"}) {
        SCOPED_TRACE(name.toStdString());
        // The focus is tabbed forward at most twenty times until it reaches the named control. The
        // bound stops the loop if that control never takes focus, and the assertion below then
        // fails.
        for (int i = 0; i < 20 && QApplication::focusWidget() != find(name); ++i)
            tab();
        ASSERT_EQ(QApplication::focusWidget(), find(name));
        ASSERT_TRUE(FocusRing::shown(find(name)));
        // `QPointer` turns null if the bar is deleted, so comparing against it shows whether a
        // report rebuilt the bar or only updated it.
        const QPointer bar = find<OnboardingDownloadBar>(engine + ".progress");
        ASSERT_TRUE(bar);
        for (int i = 0; i < 3; ++i) {
            report(DownloadPhase::transferring);
            ASSERT_EQ(QApplication::focusWidget(), find(name));
            ASSERT_EQ(find<OnboardingDownloadBar>(engine + ".progress"), bar) << "the bar shown moves";
            EXPECT_EQ(bar->progress().bytesWritten, written);
            // The accessible value is an integer percentage. For example, 64,000,000 * 100 /
            // 640,000,000 gives "10%", and the second pass starts at 384,000,000, which gives
            // "60%".
            EXPECT_EQ(accessibleOf(bar->bar()).iface->text(QAccessible::Value),
                      QString::number(written * 100 / 640000000) + "%");
        }
        // A stall adds Retry beside Cancel: a new page, the keyboard on the same control.
        report(DownloadPhase::stalled);
        ASSERT_TRUE(find(engine + ".retry"));
        EXPECT_EQ(QApplication::focusWidget(), find(name));
        EXPECT_TRUE(FocusRing::shown(find(name)));
        // The next transferring report takes Retry away again, and focus stays where it was.
        report(DownloadPhase::transferring);
        EXPECT_EQ(find(engine + ".retry"), nullptr);
        EXPECT_EQ(QApplication::focusWidget(), find(name));
    }

    // Cancel goes with the download: the keyboard lands on the page's first stop, not on nothing.
    speech.letGo();
    until([&] { return store.installedIDs().contains(kParakeetID); });
    ASSERT_EQ(find(engine + ".cancel"), nullptr);
    QWidget* focused = QApplication::focusWidget();
    ASSERT_TRUE(focused);
    // With Cancel gone, the focus lands on the engine's row rather than on no widget.
    EXPECT_EQ(focused->objectName(), engine + ".row");
}

// A button that goes with the step it starts hands the keyboard to the one that took its place: Download to Cancel,
// Cancel to Retry when the download fails, Retry to Cancel again. A second Return acts on what is heard.
TEST_F(OnboardingViewTest, TheKeyboardFollowsAPressedButtonToTheOneThatReplacedIt)
{
    open();
    activate(view.get());
    const QString engine = QString::fromStdString("onboarding.engine." + kParakeetID);
    // The focus is tabbed to Download, so the Return below comes from the keyboard, not a click.
    for (int i = 0; i < 20 && QApplication::focusWidget() != find(engine + ".download"); ++i)
        tab();
    ASSERT_EQ(QApplication::focusWidget(), find(engine + ".download"));
    // `speech.fail` makes the held download fail once it is released, which brings up Retry.
    speech.fail = true;
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    until([&] { return speech.held.has_value(); });
    settle();
    ASSERT_TRUE(find(engine + ".cancel"));
    EXPECT_EQ(QApplication::focusWidget(), find(engine + ".cancel"));

    speech.letGo();
    until([&] { return store.failures().contains(kParakeetID); });
    settle();
    ASSERT_TRUE(find(engine + ".retry"));
    EXPECT_EQ(QApplication::focusWidget(), find(engine + ".retry"));

    // The retry is allowed to succeed. Return on Retry must move the focus to the new Cancel.
    speech.fail = false;
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    until([&] { return speech.held.has_value(); });
    settle();
    EXPECT_EQ(QApplication::focusWidget(), find(engine + ".cancel"));
    speech.letGo();
    until([&] { return store.installedIDs().contains(kParakeetID); });
}

// Another model's download (a polishing model on the Models screen) reports several times a second and changes
// nothing the sheet shows: the page stays, with the keyboard on it, and a reader is told of nothing new.
TEST_F(OnboardingViewTest, AnotherModelsDownloadLeavesThePageAsItIs)
{
    open();
    activate(view.get());
    for (int i = 0; i < 20 && QApplication::focusWidget() != continueButton(); ++i)
        tab();
    ASSERT_EQ(QApplication::focusWidget(), continueButton());
    const QPointer shown = continueButton();
    const QPointer body = find("onboarding.body");
    // Reports for a different model id, at 4.5, 9 and 13.5 MB of 45 MB, must leave the sheet
    // alone.
    for (std::int64_t written : {4500000, 9000000, 13500000}) {
        store.storeProgress("qwen3-4b-q4km", {"qwen3-4b-q4km", written, 45000000, 4000000, DownloadPhase::transferring});
        settle();
        // Even a forced rebuild must keep the Continue button and the body. If either widget were
        // replaced, its `QPointer` would no longer match.
        view->rebuildNow();
        ASSERT_EQ(continueButton(), shown.data()) << "the page was made again";
        ASSERT_EQ(find("onboarding.body"), body.data());
        EXPECT_EQ(QApplication::focusWidget(), shown.data());
    }
}

TEST_F(OnboardingViewTest, AFailedDownloadOffersRetryWhichStartsAPlainNewDownload)
{
    open();
    const QString engine = QString::fromStdString("onboarding.engine." + kParakeetID);
    // The first download is set to fail once released, so the row shows Retry and a status with
    // the failure's cause.
    speech.fail = true;
    click(find(engine + ".download"));
    until([&] { return speech.held.has_value(); });
    speech.letGo();
    until([&] { return store.failures().contains(kParakeetID); });
    EXPECT_EQ(reason(), "Press Retry on the Transcription row to try the download again.");
    EXPECT_TRUE(statusOf(engine).startsWith("Parakeet didn't download: ")) << statusOf(engine).toStdString();
    speech.fail = false;
    click(find(engine + ".retry"));
    until([&] { return speech.held.has_value(); });
    EXPECT_TRUE(find(engine + ".cancel"));
    // Starting the retry clears the recorded failure before the new download finishes.
    EXPECT_FALSE(store.failures().contains(kParakeetID));
    speech.letGo();
    until([&] { return store.installedIDs().contains(kParakeetID); });
}

TEST_F(OnboardingViewTest, BuiltInTranscriberDownloadsItsLanguage)
{
    // The language is set to en_US, so the built-in transcriber needs the locale that
    // `backend->supported` lists, shown as English (United States).
    ScopedEnv language("LANGUAGE", "en_US");
    auto backend = std::make_shared<platform::ScriptedSpeechTranscriber>();
    backend->supported = {platform::Locale::fromIdentifier("en_US")};
    // The first install is scripted to fail, which leads to the failed state and a Retry button.
    backend->install = platform::ScriptedSpeechTranscriber::Install::fails;
    systemEngines.transcriber = backend;
    open();
    const QString engine = "onboarding.engine.apple-speech";
    EXPECT_EQ(statusOf(engine), "Apple Speech is built into macOS, but needs English (United States) — a one-time "
                                "download from Apple — before it can hear you.");
    auto* download = find<StudioButton>(engine + ".language.download");
    ASSERT_TRUE(download);
    EXPECT_EQ(accessibleOf(download).name, "Download English (United States) for Apple Speech");
    shot(view.get(), "language-needs-install");

    click(download);
    until([&] { return view->model().language().kind == OnboardingFlow::Language::Kind::failed; });
    EXPECT_EQ(statusOf(engine), "Apple Speech couldn't download English (United States). Check your internet "
                                "connection and press Retry.");
    auto* retry = find<StudioButton>(engine + ".language.retry");
    ASSERT_TRUE(retry);
    EXPECT_EQ(accessibleOf(retry).name, "Retry English (United States) download for Apple Speech");

    backend->install = platform::ScriptedSpeechTranscriber::Install::installs;
    // `holdInstall` pauses the next install until `heldInstall->resume()`, so the installing state
    // can be checked.
    holdInstall = true;
    click(retry);
    until([&] { return heldInstall.has_value(); });
    EXPECT_EQ(view->model().language().kind, OnboardingFlow::Language::Kind::installing);
    EXPECT_FALSE(find(engine + ".language.retry")) << "a spinner while installing";
    // While the install runs, a `CapsuleProgress` spinner stands in for the Retry button.
    EXPECT_TRUE(find(engine)->findChild<CapsuleProgress*>());
    shot(view.get(), "language-installing");
    heldInstall->resume();
    // Once the install finishes, the engine becomes ready and Continue opens.
    until([&] { return view->model().readiness() == EngineReadiness::ready; });
    EXPECT_TRUE(continueOpen());
}

TEST_F(OnboardingViewTest, ClosingTheSheetDuringTheLanguageInstallLetsTheInstallFinish)
{
    ScopedEnv language("LANGUAGE", "en_US");
    auto backend = std::make_shared<platform::ScriptedSpeechTranscriber>();
    backend->supported = {platform::Locale::fromIdentifier("en_US")};
    systemEngines.transcriber = backend;
    holdInstall = true;
    open();
    click(find("onboarding.engine.apple-speech.language.download"));
    ASSERT_TRUE(
        waitUntil([&] { return heldInstall.has_value(); }, "the asset install to be held", DeferredDeletes::run));
    // The sheet is destroyed while the install is held. Resuming afterwards must still finish that
    // one install and leave the locale installed.
    view.reset();
    heldInstall->resume();
    ASSERT_TRUE(waitUntil([&] { return installsFinished == 1; }, "the held install to finish", DeferredDeletes::run));
    settle();
    EXPECT_EQ(backend->installRequests(), 1);
    EXPECT_FALSE(backend->installedLocales().empty()) << "the assets arrived after the sheet went";
}

// The progress is given as {id, bytes written, total, rate, phase}. The cases show the rules.
// Preparing shows only "Preparing model…". A total of 0 gives a fraction of 0. Bytes past the
// total are clamped to a fraction of 1. Time left is rounded up to whole minutes, so 60 KB at 1000
// gives 1 min and 61 KB gives 2 min. A rate that is 0, vanishingly small or NaN shows no time
// left, and a stall shows only the byte counts.
TEST(OnboardingDownloadBar, DetailTextAndFraction)
{
    using P = DownloadPhase;
    struct Case {
        DownloadProgress progress;
        double fraction;
        std::string text;
    };
    const std::vector<Case> cases{
        {{"m", 10, 100, 5, P::preparing}, 0.1, "Preparing model…"},
        {{"m", 5000, 0, 1000, P::transferring}, 0, "5 KB of Zero KB"},
        {{"m", 2'000'000, 1'000'000, 1000, P::transferring}, 1, "2 MB of 1 MB · less than a minute left"},
        {{"m", 0, 1'000'000, 0, P::transferring}, 0, "Zero KB of 1 MB"},
        {{"m", 0, 60'000, 1000, P::transferring}, 0, "Zero KB of 60 KB · 1 min left"},
        {{"m", 0, 61'000, 1000, P::transferring}, 0, "Zero KB of 61 KB · 2 min left"},
        {{"m", 0, 1'000'000, 1e-300, P::transferring}, 0, "Zero KB of 1 MB"},
        {{"m", 0, 1'000'000, std::numeric_limits<double>::quiet_NaN(), P::transferring}, 0, "Zero KB of 1 MB"},
        {{"m", 500'000, 1'000'000, 1000, P::stalled}, 0.5, "500 KB of 1 MB"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(downloadDetailText(c.progress), c.text);
        EXPECT_DOUBLE_EQ(downloadFraction(c.progress), c.fraction) << c.text;
    }
}
