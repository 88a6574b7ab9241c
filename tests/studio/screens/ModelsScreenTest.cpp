#include "app/AppNotifications.h"
#include "platform/async/NotificationCenter.h"
#include "platform/coreml/CoreMLRuntime.h"
#include "kit/CapsuleProgress.h"
#include "kit/FocusRing.h"
#include "kit/KitText.h"
#include "kit/ListColumn.h"
#include "kit/ListRows.h"
#include "kit/MetaText.h"
#include "kit/PaneCrumb.h"
#include "kit/PaneHost.h"
#include "kit/PaneToolbarTitle.h"
#include "kit/SectionLabel.h"
#include "kit/StudioButton.h"
#include "kit/StudioNote.h"
#include "kit/Symbols.h"
#include "studio/screens/DiskFooter.h"
#include "studio/screens/DownloadBar.h"
#include "studio/screens/InlineMessage.h"
#include "studio/screens/LicenseLine.h"
#include "studio/screens/ModelsFixture.h"
#include "studio/screens/ModelsScreen.h"
#include "widgets/AccessibleTree.h"
#include "widgets/AccessibleWalk.h"
#include "widgets/Widgets.h"
#include "support/RefusingFolder.h"
#include "support/Started.h"
#include "support/kit/RowTitles.h"
#include "support/WaitUntil.h"
#include "support/catalog/ModelStoreFields.h"
#include "support/kit/PaneBuilds.h"

#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace parlane {
namespace {

using parlane::testing::setDownloadingIDs;
using parlane::testing::setDownloadProgress;
using namespace parlane::testing;
namespace fs = std::filesystem;

class ModelsScreenTest : public ModelsFixture {
protected:
    ~ModelsScreenTest() override { screen.reset(); }

    ModelsScreen& show()
    {
        screen = std::make_unique<ModelsScreen>(context(), store, services());
        showAt(screen.get(), {1100, 760});
        EXPECT_TRUE(waitUntil([&] { return screen->appearance().isFinished(); }, "the screen's appearance"));
        settle();
        return *screen;
    }

    ListRows* rows(EngineRole role) const { return screen->rows(role); }

    QStringList titles(EngineRole role) const { return rowTitles(*rows(role)); }

    ListRowData row(const std::string& id) const
    {
        for (EngineRole role : ModelsScreenModel::listedRoles())
            for (int i = 0; i < rows(role)->rowCount(); ++i)
                if (store.engines(role)[i].id == id)
                    return rows(role)->source()->row(i);
        ADD_FAILURE() << "no row for " << id;
        return {};
    }

    void clickRow(const std::string& id)
    {
        for (EngineRole role : ModelsScreenModel::listedRoles()) {
            const auto engines = store.engines(role);
            for (int i = 0; i < static_cast<int>(engines.size()); ++i) {
                if (engines[i].id != id)
                    continue;
                screen->listColumn()->scrollToRow(rows(role), i);
                settle();
                click(rows(role), rows(role)->rowRect(i).center());
                settle();
                return;
            }
        }
        ADD_FAILURE() << "no row for " << id;
    }

    const ModelsScreen::Pane& pane() const { return screen->pane(); }

    // The toolbar's buttons after the title, left to right: "title" or "title (prominent|destructive|disabled)".
    QStringList toolbar() const
    {
        QStringList out;
        std::vector<StudioButton*> all;
        if (pane().setup)
            all.push_back(pane().setup);
        all.insert(all.end(), pane().buttons.begin(), pane().buttons.end());
        for (StudioButton* button : all) {
            QString text = button->text();
            if (button->prominent())
                text += " (prominent)";
            if (button->destructive())
                text += " (destructive)";
            if (!button->pressable())
                text += " (disabled)";
            out << text;
        }
        return out;
    }

    StudioButton* button(const QString& title) const
    {
        for (StudioButton* b : pane().buttons)
            if (b->text() == title)
                return b;
        ADD_FAILURE() << "no button " << title.toStdString();
        return nullptr;
    }

    QString crumb() const { return pane().crumb->line()->text(); }
    bool shows(QWidget* message) const { return message->isVisibleTo(screen.get()); }

    void settleTasks()
    {
        Started settled(screen->model().settleTasks());
        ASSERT_TRUE(waitUntil([&] { return settled.ended(); }, "the screen's tasks to settle"));
        settled.get();
    }

    std::unique_ptr<ModelsScreen> screen;
};

TEST_F(ModelsScreenTest, AnEmptyManifestShowsTheLabelsAndTheEmptyState)
{
    writeManifest(resources(), {});
    show();
    EXPECT_EQ(screen->listColumn()->countText()->text(), "0 TOTAL");
    EXPECT_EQ(screen->sectionLabel(EngineRole::transcription)->label()->text(), "TRANSCRIPTION");
    EXPECT_EQ(screen->sectionLabel(EngineRole::polish)->label()->text(), "POLISH");
    EXPECT_TRUE(screen->sectionLabel(EngineRole::polish)->isVisible());
    EXPECT_EQ(rows(EngineRole::transcription)->rowCount() + rows(EngineRole::polish)->rowCount(), 0);
    EXPECT_EQ(pane().title->text(), "Models");
    const QStringList texts = visibleTexts(screen->paneHost());
    EXPECT_TRUE(texts.contains("No engines yet"));
    EXPECT_TRUE(texts.contains("The model manifest didn't load, so there's nothing to choose between. Reinstalling "
                               "the app should restore it."));
    shot(screen.get(), "empty");
}

TEST_F(ModelsScreenTest, TheShippedCatalogueOnLinuxListsEveryEngineAndTheSystemOnesAreUnavailable)
{
    fs::copy_file(fs::path(PARLANE_SOURCE_DIR) / "resources/manifest.json", resources() / "manifest.json");
    show();
    EXPECT_EQ(screen->listColumn()->countText()->text(), "5 TOTAL");
    EXPECT_EQ(titles(EngineRole::transcription), (QStringList{"Parakeet TDT 0.6B v3", "Apple Speech"}));
    EXPECT_EQ(titles(EngineRole::polish), (QStringList{"Qwen3 1.7B", "Qwen3 4B", "Apple Intelligence"}));
    EXPECT_EQ(row("apple-speech").meta, "— · SYSTEM · unavailable");
    EXPECT_EQ(row("apple-foundation-model").meta, "— · SYSTEM · unavailable");
    EXPECT_EQ(row("parakeet-tdt-0.6b-v3").meta, "640 MB · COREML · unavailable");
    EXPECT_EQ(accessibleNames(*rows(EngineRole::transcription)),
              (QStringList{"Transcription", "Parakeet TDT 0.6B v3, 640 MB, COREML, unavailable",
                           "Apple Speech, SYSTEM, unavailable"}));
    EXPECT_TRUE(row("parakeet-tdt-0.6b-v3").isSelected) << "nothing in use: the first engine";
    // The Core ML set cannot load here: no download is offered, and the pane says why. No speech engine runs at all,
    // so nothing offers the onboarding that could only send the user back here.
    EXPECT_EQ(toolbar(), (QStringList{"Unavailable (disabled)"}));
    ASSERT_TRUE(shows(pane().unavailable));
    EXPECT_EQ(pane().unavailable->text(),
              "Parakeet TDT 0.6B v3 is compiled for Apple's Core ML, which this system does not have.");
    EXPECT_FALSE(shows(pane().downloadBar));
    shot(screen.get(), "parakeet-unavailable");

    clickRow("apple-speech");
    EXPECT_TRUE(row("apple-speech").isSelected);
    EXPECT_EQ(pane().title->text(), "Apple Speech");
    EXPECT_EQ(crumb(), "TRANSCRIPTION · SYSTEM · — · UNAVAILABLE");
    EXPECT_EQ(toolbar(), (QStringList{"Unavailable (disabled)"}));
    ASSERT_TRUE(shows(pane().unavailable));
    EXPECT_EQ(pane().unavailable->symbol(), "lock");
    EXPECT_EQ(pane().unavailable->tone(), InlineMessage::Tone::muted);
    EXPECT_EQ(pane().unavailable->text(),
              "Apple Speech doesn't run here: this system has no speech transcriber of its own.");
    EXPECT_FALSE(pane().license) << "a built-in engine has no licence line";
    EXPECT_FALSE(shows(pane().failure));
    EXPECT_FALSE(shows(pane().downloadBar));
    EXPECT_EQ(pane().footer, nullptr) << "an engine with no files has no files to count or show";
    shot(screen.get(), "apple-speech-unavailable");
    clickRow("apple-foundation-model");
    EXPECT_EQ(pane().title->text(), "Apple Intelligence");
    EXPECT_EQ(pane().footer, nullptr);
    shot(screen.get(), "apple-intelligence-unavailable");

    clickRow("qwen3-4b-q4km");
    ASSERT_NE(pane().footer, nullptr);
    EXPECT_EQ(pane().footer->summaryText()->text(), "No model files on disk yet.");
    EXPECT_EQ(toolbar(), (QStringList{"Download 2.5 GB (prominent)"}));
    ASSERT_TRUE(pane().license);
    EXPECT_EQ(pane().license->line()->text(), "APACHE-2.0 · QWEN TEAM, ALIBABA CLOUD");
    shot(screen.get(), "not-installed");
}

TEST_F(ModelsScreenTest, WhereASpeechEngineRunsATranscriptionPaneOffersToSetItUp)
{
    fs::copy_file(fs::path(PARLANE_SOURCE_DIR) / "resources/manifest.json", resources() / "manifest.json");
    systemEngines.coreML = platform::CoreMLRuntime(true);
    show();
    int asked = 0;
    const auto observer =
        platform::NotificationCenter::defaultCenter().addObserver(kOpenOnboarding,
                                                                  [&](const platform::Notification&) { ++asked; });
    EXPECT_TRUE(row("parakeet-tdt-0.6b-v3").isSelected);
    ASSERT_NE(pane().setup, nullptr);
    EXPECT_EQ(toolbar().front(), "Set up transcription");
    click(pane().setup);
    EXPECT_EQ(asked, 1);
    clickRow("apple-speech");
    EXPECT_EQ(toolbar(), (QStringList{"Set up transcription", "Unavailable (disabled)"}))
        << "another engine runs, so onboarding has one to set up";
    clickRow("qwen3-4b-q4km");
    EXPECT_EQ(pane().setup, nullptr) << "polish engines are not set up there";
}

TEST_F(ModelsScreenTest, ADownloadGoesThroughItsPhasesToInstalledAndInUse)
{
    PaneBuilds paneBuilds;
    catalogue({served("q", "Q"), served("big", "Big"), refused("gone", "Gone")});
    show();
    clickRow("q");
    const int builds = paneBuilds.of(screen->paneHost());

    // Pressed without turning the event loop, so the loopback transfer cannot end before the look is read.
    QTest::mouseClick(button("Download 200 KB"), Qt::LeftButton);
    EXPECT_EQ(toolbar(), (QStringList{"Cancel (destructive)", "Downloading… (disabled)"}));
    EXPECT_EQ(crumb(), "POLISH · GGUF · 200 KB · DOWNLOADING");
    EXPECT_TRUE(shows(pane().downloadBar));
    ASSERT_TRUE(waitUntil([&] { return store.installedIDs().contains("q") && store.downloadTasks().empty(); },
                          "the model to be installed"));
    settle();
    EXPECT_EQ(toolbar(), (QStringList{"Remove (destructive)", "Use for polishing (prominent)"}));
    EXPECT_FALSE(shows(pane().downloadBar));
    EXPECT_EQ(row("q").meta, "200 KB · GGUF");
    EXPECT_EQ(accessibleNames(*rows(EngineRole::polish)).mid(1, 2),
              (QStringList{"Q, 200 KB, GGUF, installed", "Big, 200 KB, GGUF, not installed"}))
        << "an installed model's row says so, as the others say they are not";
    EXPECT_EQ(paneBuilds.of(screen->paneHost()), builds) << "the same engine keeps its pane";
    shot(screen.get(), "installed");

    click(button("Use for polishing"));
    settleTasks();
    settle();
    EXPECT_EQ(screen->model().settings().preferences()->polishProvider(), "local");
    EXPECT_EQ(screen->model().settings().preferences()->selectedPolishModelID(), "q");
    EXPECT_EQ(row("q").badges, QStringList{"IN USE"});
    EXPECT_EQ(accessibleNames(*rows(EngineRole::polish)).mid(1, 2),
              (QStringList{"Q, IN USE, 200 KB, GGUF", "Big, 200 KB, GGUF, not installed"}));
    EXPECT_EQ(crumb(), "POLISH · GGUF · 200 KB · IN USE");
    EXPECT_EQ(toolbar(), (QStringList{"Remove (destructive)", "In use (disabled)"}));
    shot(screen.get(), "in-use");
    // What the pane says of the model is in the accessible tree: its name, what it is, its size and use, its licence.
    const QStringList said = accessibleTexts(screen.get());
    for (const QString& fact : {pane().title->text(), crumb(), pane().summary->text(), pane().license->line()->text()})
        EXPECT_TRUE(said.contains(fact)) << fact.toStdString();

    // The phases a loopback transfer passes too quickly to see, scripted on another engine.
    clickRow("big");
    setDownloadingIDs(store, {"big"});
    store.storeProgress("big", {"big", 1'200'000'000, 2'500'000'000, 1'300'000'000 / 150.0,
                                DownloadPhase::transferring});
    settle();
    EXPECT_EQ(row("big").mutedBadges, QStringList{"48%"});
    EXPECT_EQ(pane().downloadBar->captionText()->text(), "1.2 GB OF 2.5 GB · 3 MIN LEFT");
    EXPECT_DOUBLE_EQ(pane().downloadBar->bar()->fraction(), 0.48);
    EXPECT_FALSE(pane().downloadBar->bar()->indeterminate());
    shot(screen.get(), "downloading");

    store.storeProgress("big", {"big", 2'490'000'000, 2'500'000'000, 0, DownloadPhase::preparing});
    settle();
    EXPECT_EQ(row("big").mutedBadges, QStringList{"PREPARING"});
    EXPECT_EQ(toolbar(), (QStringList{"Cancel (destructive)", "Preparing… (disabled)"}));
    EXPECT_TRUE(pane().downloadBar->bar()->indeterminate());
    EXPECT_EQ(pane().downloadBar->captionText()->text(), "PREPARING MODEL…");
    EXPECT_EQ(crumb(), "POLISH · GGUF · 200 KB · PREPARING");
    shot(screen.get(), "preparing");

    store.storeProgress("big", {"big", 1'200'000'000, 2'500'000'000, 0, DownloadPhase::stalled});
    settle();
    EXPECT_EQ(row("big").badges, QStringList{"STALLED"});
    EXPECT_EQ(toolbar(), (QStringList{"Cancel (destructive)", "Retry (prominent)"}));
    ASSERT_TRUE(shows(pane().stalled));
    EXPECT_EQ(pane().stalled->text(), "Download stalled — nothing has arrived for 30 seconds. Retry, or cancel and "
                                      "try again later.");
    EXPECT_EQ(pane().stalled->tone(), InlineMessage::Tone::danger);
    EXPECT_EQ(pane().downloadBar->captionText()->text(), "1.2 GB OF 2.5 GB");
    EXPECT_FALSE(pane().downloadBar->bar()->indeterminate());
    shot(screen.get(), "stalled");

    // Retry starts the download again (no older transfer to wait for); this one the server completes.
    click(button("Retry"));
    ASSERT_TRUE(waitUntil([&] { return store.installedIDs().contains("big") && store.downloadTasks().empty(); },
                          "the big model to be installed"));
    settle();
    EXPECT_EQ(toolbar(), (QStringList{"Remove (destructive)", "Use for polishing (prominent)"}));
    EXPECT_FALSE(shows(pane().stalled));

    // Cancel drops a download and its state.
    click(button("Remove"));
    settleTasks();
    setDownloadingIDs(store, {"big"});
    store.storeProgress("big", {"big", 1'200'000'000, 2'500'000'000, 0, DownloadPhase::stalled});
    settle();
    click(button("Cancel"));
    settle();
    EXPECT_EQ(toolbar(), (QStringList{"Download 200 KB (prominent)"}));
    EXPECT_FALSE(shows(pane().downloadBar));
    EXPECT_FALSE(shows(pane().stalled));

    // A refused download, said as it comes up.
    clickRow("gone");
    settle();
    AccessibleEventLog log;
    click(button("Download 2.5 GB"));
    ASSERT_TRUE(waitUntil([&] { return store.failures().contains("gone") && store.downloadTasks().empty(); },
                          "the failed download to end"));
    settle();
    EXPECT_EQ(row("gone").meta, "2.5 GB · GGUF · download failed");
    EXPECT_EQ(toolbar(), (QStringList{"Retry (prominent)"}));
    ASSERT_TRUE(shows(pane().failure));
    EXPECT_EQ(pane().failure->text(), "The server refused the download (HTTP 404).");
    EXPECT_EQ(pane().failure->symbol(), "exclamationmark.triangle");
    const auto alerts = log.of(QAccessible::Alert);
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts.front().object, pane().failure);
    EXPECT_EQ(log.announced(), (QStringList{"Download started", "Download failed\nThe server refused the download "
                                                                    "(HTTP 404)."}));
    shot(screen.get(), "failed");
}

// Return presses the focused Download and then "Use for polishing"; each gives way to other buttons, and the
// focus stays in the pane on one that destroys nothing. While the download runs it is on the greyed "Downloading…",
// which took Download's place, so that a second Return cancels nothing; the download done, it goes to "Use for
// polishing", there in its turn. Once that gives way to a greyed "In use", the pane has only controls that destroy or leave the screen: the
// focus goes to the model's row, which says it is in use.
TEST_F(ModelsScreenTest, ReturnPressesTheToolbarsButtonsAndTheFocusStaysInThePane)
{
    // Held, so that it is still downloading while the focus on "Downloading…" is looked at.
    catalogue({served("q", "Q", true), served("big", "Big")});
    show();
    clickRow("q");
    const auto focusInPane = [&](const char* what) {
        settle();
        QWidget* focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr) << what;
        EXPECT_TRUE(screen->paneHost() == focus || screen->paneHost()->isAncestorOf(focus))
            << what << ": the focus on " << focus->metaObject()->className() << " " << shownText(focus).toStdString();
        const auto* button = qobject_cast<StudioButton*>(focus);
        EXPECT_FALSE(button && button->destroys()) << what << ": on " << button->text().toStdString();
        EXPECT_TRUE(focus == screen->paneHost() || FocusRing::shown(focus)) << what << ": the ring shows where it went";
    };
    StudioButton* download = button("Download 200 KB");
    // As Tab reaches it.
    download->setFocus(Qt::TabFocusReason);
    FocusRing::setKeyboardMarks(download, true);
    QTest::keyClick(download, Qt::Key_Return);
    EXPECT_EQ(toolbar(), (QStringList{"Cancel (destructive)", "Downloading… (disabled)"}));
    focusInPane("downloading");
    EXPECT_EQ(QApplication::focusWidget(), button("Downloading…"))
        << "on " << shownText(QApplication::focusWidget()).toStdString();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    settle();
    EXPECT_EQ(toolbar(), (QStringList{"Cancel (destructive)", "Downloading… (disabled)"})) << "still downloading";
    models.gate.set(true, false);
    ASSERT_TRUE(waitUntil([&] { return store.installedIDs().contains("q") && store.downloadTasks().empty(); },
                          "the model to be installed"));
    settle();
    ASSERT_EQ(toolbar(), (QStringList{"Remove (destructive)", "Use for polishing (prominent)"}));
    StudioButton* use = button("Use for polishing");
    // The pane moves the focus some turns of the loop after the render that showed the button, more when a render of
    // the download's progress came between: however many a busy machine brings, it comes.
    EXPECT_TRUE(waitUntil([&] { return QApplication::focusWidget() == use; }, "the focus on Use for polishing"))
        << "on " << shownText(QApplication::focusWidget()).toStdString();
    EXPECT_TRUE(FocusRing::shown(use));

    QTest::keyClick(use, Qt::Key_Enter, Qt::KeypadModifier);
    settleTasks();
    EXPECT_TRUE(waitUntil([&] { return QApplication::focusWidget() == rows(EngineRole::polish); },
                          "the focus on the model's row"))
        << "on " << shownText(QApplication::focusWidget()).toStdString();
    EXPECT_TRUE(FocusRing::shown(rows(EngineRole::polish)));
    EXPECT_EQ(screen->model().settings().preferences()->selectedPolishModelID(), "q");
    EXPECT_EQ(toolbar(), (QStringList{"Remove (destructive)", "In use (disabled)"}));
    shot(screen.get(), "focus-after-use");
}

// "Use for transcription" gives way to a greyed "In use" beside Remove, with "Set up transcription" before them: the
// focus stays on the screen, on a control that neither destroys nor leaves it, and "in use" is heard once, by the
// row's name where the focus lands on it, else said.
TEST_F(ModelsScreenTest, ReturnOnUseForTranscriptionKeepsTheFocusOnTheScreenAndSaysItIsInUse)
{
    catalogue({speech("stt", "S"), served("q", "Q")});
    speechModels.present = true;
    install("stt");
    show();
    activate(screen.get());
    clickRow("stt");
    ASSERT_EQ(toolbar(), (QStringList{"Set up transcription", "Remove (destructive)", "Use for transcription (prominent)"}));
    StudioButton* use = button("Use for transcription");
    use->setFocus(Qt::TabFocusReason);
    FocusRing::setKeyboardMarks(use, true);
    settle();
    AccessibleEventLog log;
    QTest::keyClick(use, Qt::Key_Return);
    settleTasks();
    ASSERT_TRUE(waitUntil([&] { return toolbar().contains("In use (disabled)"); }, "the model in use"));
    EXPECT_EQ(toolbar(), (QStringList{"Set up transcription", "Remove (destructive)", "In use (disabled)"}));
    EXPECT_EQ(screen->model().settings().preferences()->selectedSTTModelID(), "stt");
    ListRows* row = rows(EngineRole::transcription);
    const auto landed = [&] {
        QWidget* focus = QApplication::focusWidget();
        return focus == row || (focus && focus != screen->paneHost() && screen->paneHost()->isAncestorOf(focus));
    };
    EXPECT_TRUE(waitUntil(landed, "the focus on a control of the screen"))
        << "on " << (QApplication::focusWidget() ? shownText(QApplication::focusWidget()).toStdString() : "nothing");
    QWidget* focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr);
    const auto* button = qobject_cast<StudioButton*>(focus);
    EXPECT_FALSE(button && (button->destroys() || button->leavesScreen())) << "on " << button->text().toStdString();
    EXPECT_TRUE(FocusRing::shown(focus)) << "the ring shows where it went";
    // The row's name, asked again each time: a row's interface is made when asked for and may go.
    const auto focusName = [&] {
        const QAccessibleInterface* said = QAccessible::queryAccessibleInterface(focus);
        if (said && focus == row)
            said = said->focusChild();
        return said ? said->text(QAccessible::Name) : QString();
    };
    const auto heard = [&] {
        return static_cast<int>(log.announced().join(u'\n').split(u'\n').count(QStringLiteral("In use"))) +
            (focusName().contains(QStringLiteral("IN USE")) ? 1 : 0);
    };
    // An announcement is told at the end of the event loop's turn it was made in, which may follow the focus's move.
    EXPECT_TRUE(waitUntil([&] { return heard() > 0; }, "\"in use\" heard"));
    settle();
    EXPECT_EQ(heard(), 1) << log.announced().join(" | ").toStdString() << " / " << focusName().toStdString();
}

// A download by ear: its start, its end and a failure said; the bar a progress bar whose value is told as its whole
// percent passes a fifth (a screen reader says it at its own intervals, and one flooded with values misses the end);
// "Cancel", which only stops it, in the bar's place in the Tab order, not after the pane's content.
TEST_F(ModelsScreenTest, ADownloadIsHeardFromStartToEnd)
{
    catalogue({served("q", "Q"), served("big", "Big")});
    show();
    activate(screen.get());
    clickRow("big");
    AccessibleEventLog log;
    const auto progress = [&](std::int64_t written) {
        store.storeProgress("big", {"big", written, 2'500'000'000, 0, DownloadPhase::transferring});
        settle();
    };
    setDownloadingIDs(store, {"big"});
    progress(1'200'000'000);
    ASSERT_EQ(toolbar(), (QStringList{"Cancel (destructive)", "Downloading… (disabled)"}));
    EXPECT_EQ(log.announced(), QStringList{"Download started"});

    const AccessibleNode bar = accessibleOf(pane().downloadBar->bar());
    EXPECT_EQ(bar.role, QAccessible::ProgressBar);
    EXPECT_EQ(bar.name, "Download");
    QAccessibleValueInterface* value = bar.iface->valueInterface();
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->currentValue().toInt(), 48);
    EXPECT_EQ(value->minimumValue().toInt(), 0);
    EXPECT_EQ(value->maximumValue().toInt(), 100);
    const QWidget* count = screen->listColumn()->countText();
    log.clear();
    progress(1'210'000'000);
    EXPECT_TRUE(log.of(QAccessible::ValueChanged).empty()) << "the same whole percent";
    EXPECT_EQ(screen->listColumn()->countText(), count) << "the list's count is kept, not told gone and come at each tick";
    progress(1'240'000'000);
    EXPECT_TRUE(log.of(QAccessible::ValueChanged).empty()) << "49: no fifth percent passed";
    progress(1'250'000'000);
    const auto told = log.of(QAccessible::ValueChanged, pane().downloadBar->bar());
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told.front().told, "50");
    EXPECT_EQ(told.front().role, QAccessible::ProgressBar);
    store.storeProgress("big", {"big", 2'490'000'000, 2'500'000'000, 0, DownloadPhase::preparing});
    settle();
    EXPECT_EQ(value->maximumValue().toInt(), 0) << "an amount unknown, as Qt's busy bar says it";
    EXPECT_TRUE(bar.iface->state().busy);

    const std::vector<QWidget*> stops = tabStopsFrom(rows(EngineRole::polish), screen->paneHost());
    ASSERT_FALSE(stops.empty());
    EXPECT_EQ(stops.front(), button("Cancel")) << "Tab from the list lands on " << shownText(stops.front()).toStdString();

    // The end: the model installed.
    log.clear();
    setDownloadingIDs(store, {});
    install("big");
    settleTasks();
    settle();
    ASSERT_EQ(toolbar(), (QStringList{"Remove (destructive)", "Use for polishing (prominent)"}));
    EXPECT_EQ(log.announced(), QStringList{"Download finished"});
}

// "Remove" deletes a model of gigabytes at once, the one in use too: Tab from the list reaches first what one comes
// for, the use button or, with the model in use, the pane's first safe control; "Remove" is the pane's last stop,
// and Return there still removes at once.
TEST_F(ModelsScreenTest, TabFromTheListReachesTheModelsUseBeforeItsRemove)
{
    catalogue({served("q", "Q"), served("big", "Big")});
    install("q");
    show();
    activate(screen.get());
    clickRow("q");
    ListRows* list = rows(EngineRole::polish);
    for (const bool inUse : {false, true}) {
        SCOPED_TRACE(inUse ? "in use" : "not in use");
        if (inUse) {
            click(button("Use for polishing"));
            settleTasks();
            settle();
            ASSERT_EQ(toolbar(), (QStringList{"Remove (destructive)", "In use (disabled)"}));
        } else {
            ASSERT_EQ(toolbar(), (QStringList{"Remove (destructive)", "Use for polishing (prominent)"}));
        }
        const std::vector<QWidget*> stops = tabStopsFrom(list, screen->paneHost());
        ASSERT_GE(stops.size(), 2u);
        const auto* first = qobject_cast<StudioButton*>(stops.front());
        EXPECT_FALSE(first && first->destructive()) << "Tab from the list lands on " << shownText(first).toStdString();
        if (!inUse) {
            EXPECT_EQ(stops.front(), button("Use for polishing"));
        }
        EXPECT_EQ(stops.back(), button("Remove")) << "reached, last";
    }
    // As Tab reaches it.
    StudioButton* remove = button("Remove");
    remove->setFocus(Qt::TabFocusReason);
    settle();
    shot(screen.get(), "remove-last-stop");
    QTest::keyClick(remove, Qt::Key_Return);
    settleTasks();
    settle();
    EXPECT_FALSE(store.installedIDs().contains("q")) << "removed at once";
}

TEST_F(ModelsScreenTest, RemovingTheEngineInUseShowsWhoTookOverUntilARowIsTapped)
{
    catalogue({served("early", "Early"), served("q", "Q")});
    scriptAvailability(false, true);
    install("early");
    install("q");
    show();
    screen->model().settings().preferences()->setSelectedPolishModelID("q");
    clickRow("q");
    click(button("Remove"));
    settleTasks();
    settle();
    ASSERT_TRUE(shows(pane().notice));
    EXPECT_EQ(pane().notice->text(), "Q was handling polish, so Apple Intelligence has taken over.");
    EXPECT_EQ(pane().notice->symbol(), "arrow.triangle.swap");
    EXPECT_EQ(pane().notice->tone(), InlineMessage::Tone::muted);
    EXPECT_EQ(pane().title->text(), "Q") << "the selection stays on the removed engine";
    EXPECT_EQ(toolbar(), (QStringList{"Download 200 KB (prominent)"}));
    EXPECT_EQ(row("apple-foundation-model").badges, QStringList{"IN USE"});
    shot(screen.get(), "removal-notice");

    clickRow("early");
    EXPECT_FALSE(shows(pane().notice));
    EXPECT_EQ(store.notice(), std::nullopt);
}

// A download passing from one phase to the next keeps its Cancel, and the focus on it: a button made anew in its
// place takes the focus again, which a reader says again.
TEST_F(ModelsScreenTest, ADownloadsCancelStaysThroughItsPhases)
{
    catalogue({served("q", "Q")});
    show();
    activate(screen.get());
    clickRow("q");
    setDownloadingIDs(store, {"q"});
    store.storeProgress("q", {"q", 100'000, 200'000, 0, DownloadPhase::transferring});
    settle();
    StudioButton* cancel = button("Cancel");
    ASSERT_NE(cancel, nullptr);
    cancel->setFocus(Qt::TabFocusReason);
    settle();
    AccessibleEventLog log;
    for (const DownloadPhase phase : {DownloadPhase::preparing, DownloadPhase::stalled, DownloadPhase::transferring}) {
        SCOPED_TRACE(static_cast<int>(phase));
        store.storeProgress("q", {"q", 150'000, 200'000, 0, phase});
        settle();
        EXPECT_EQ(button("Cancel"), cancel);
        EXPECT_EQ(QApplication::focusWidget(), cancel);
    }
    EXPECT_EQ(toolbar(), (QStringList{"Cancel (destructive)", "Downloading… (disabled)"}));
    for (const AccessibleEventLog::Entry& e : log.of(QAccessible::Focus))
        ADD_FAILURE() << "focus told again: " << e.name.toStdString();
}

// Remove acts at once and says what went, as Delete does; a removal the disk refused says only its failure.
TEST_F(ModelsScreenTest, RemoveSaysWhatWent)
{
    catalogue({served("q", "Q"), served("big", "Big")});
    install("q");
    install("big");
    show();
    clickRow("big");
    {
        RefusingFolder readOnly(registry.modelsDirectory());
        ASSERT_TRUE(readOnly.refuses());
        AccessibleEventLog log;
        click(button("Remove"));
        settleTasks();
        settle();
        ASSERT_TRUE(store.failures().contains("big"));
        EXPECT_FALSE(log.announced().join(u'\n').contains("Removed")) << log.announced().join(" | ").toStdString();
    }
    clickRow("q");
    AccessibleEventLog log;
    click(button("Remove"));
    settleTasks();
    settle();
    EXPECT_EQ(toolbar(), (QStringList{"Download 200 KB (prominent)"}));
    EXPECT_EQ(log.announced(), QStringList{"Removed Q"});
}

// The only polish model, in use, removed: the notice asks for a download, and the download answers it, so it no longer
// stands over the model once it is installed again.
TEST_F(ModelsScreenTest, ADownloadClearsTheNoticeThatAsksForOne)
{
    catalogue({served("q", "Q")});
    install("q");
    show();
    screen->model().settings().preferences()->setSelectedPolishModelID("q");
    clickRow("q");
    click(button("Remove"));
    settleTasks();
    settle();
    ASSERT_TRUE(shows(pane().notice));
    EXPECT_EQ(pane().notice->text(), "Q was handling polish and this computer has nothing to fall back to. Download "
                                     "another model to get it working again.");
    shot(screen.get(), "nothing-to-fall-back-to");

    click(button("Download 200 KB"));
    EXPECT_EQ(store.notice(), std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return store.installedIDs().contains("q") && store.downloadTasks().empty(); },
                          "the model to be installed again"));
    settle();
    EXPECT_EQ(toolbar(), (QStringList{"Remove (destructive)", "Use for polishing (prominent)"}));
    EXPECT_FALSE(shows(pane().notice));
    shot(screen.get(), "downloaded-again");
}

TEST_F(ModelsScreenTest, APreferenceChangedElsewhereMovesTheBadgeWhileTheScreenShows)
{
    catalogue({served("q", "Q")});
    scriptAvailability(false, true);
    install("q");
    show();
    EXPECT_TRUE(row("q").badges.isEmpty());
    EXPECT_EQ(row("apple-foundation-model").mutedBadges, QStringList{"BUILT-IN"});

    // Onboarding writes the same record through its own fetch.
    const auto record = context().fetch<UserPreferences>().front();
    record->setPolishProvider("apple");
    ASSERT_TRUE(waitUntil([&] { return row("apple-foundation-model").badges == QStringList{"IN USE"}; },
                          "the system model's IN USE badge"));
    EXPECT_TRUE(row("apple-foundation-model").mutedBadges.isEmpty()) << "IN USE, not BUILT-IN";
    clickRow("apple-foundation-model");
    EXPECT_EQ(toolbar(), (QStringList{"In use (disabled)"}));

    record->setPolishProvider("local");
    record->setSelectedPolishModelID("q");
    ASSERT_TRUE(waitUntil([&] { return row("q").badges == QStringList{"IN USE"}; }, "the model's IN USE badge"));
    EXPECT_EQ(toolbar(), (QStringList{"Use for polishing (prominent)"}));
}

TEST_F(ModelsScreenTest, LinksFooterAndOddEngines)
{
    catalogue({speech("stt", "S"), served("q", "<b>Q</b> & co")});
    show();
    EXPECT_EQ(pane().title->text(), "S");
    QStringList posted;
    auto onboarding = platform::NotificationCenter::defaultCenter().addObserver(
        kOpenOnboarding, [&](const platform::Notification& n) { posted << QString::fromStdString(n.name); });
    auto screens = platform::NotificationCenter::defaultCenter().addObserver(
        kShowStudioScreen, [&](const platform::Notification& n) {
            posted << QString::fromStdString(n.name) + " " + n.userInfo.value(kShowStudioScreenKey).toString() + " " +
                    n.userInfo.value(kShowStudioScreenEntryKey).toString();
        });
    click(pane().setup);
    ASSERT_TRUE(pane().license);
    EXPECT_EQ(pane().license->line()->text(), "APACHE-2.0 · C");
    click(pane().license->button());
    EXPECT_EQ(posted, (QStringList{"parlane.openOnboarding", "parlane.showStudioScreen Acknowledgements stt"}))
        << "the model's own entry";

    EXPECT_EQ(pane().footer->summaryText()->text(), "No model files on disk yet.");
    // What a download in flight (a stalled one too) has written is on disk as well.
    setDownloadingIDs(store, {"q"});
    setDownloadProgress(store, {{"q", {"q", 3'000'000, 2'500'000'000, 0, DownloadPhase::stalled}}});
    EXPECT_EQ(pane().footer->summaryText()->text(), "Models are using 3 MB on disk");
    setDownloadingIDs(store, {});
    setDownloadProgress(store, {});
    store.setDiskUsage(1'200'000'000);
    EXPECT_EQ(pane().footer->summaryText()->text(), "Models are using 1.2 GB on disk");
    click(pane().footer->revealButton());
    EXPECT_EQ(revealed, (std::vector{registry.modelsDirectory()}));

    // Markup in a name is shown as written.
    clickRow("q");
    EXPECT_EQ(pane().title->text(), "<b>Q</b> & co");
    EXPECT_FALSE(pane().setup) << "polish engines have no set-up link";

    // A normalization engine reached through the selection: no set-up link, no use button, never in use.
    Engine normalizer = engine("q");
    normalizer.id = "s1-mini-q4km";
    normalizer.role = EngineRole::normalization;
    normalizer.displayName = "S1";
    auto engines = store.engines();
    engines.push_back(normalizer);
    store.setEngines(engines);
    store.setInstalledIDs({"s1-mini-q4km"});
    screen->model().select(normalizer);
    settle();
    EXPECT_EQ(pane().title->text(), "S1");
    EXPECT_EQ(toolbar(), (QStringList{"Remove (destructive)"}));
    EXPECT_EQ(crumb(), "NORMALIZATION · GGUF · 200 KB · INSTALLED");
    EXPECT_EQ(screen->listColumn()->countText()->text(), "5 TOTAL");
    EXPECT_EQ(rows(EngineRole::polish)->rowCount(), 2) << "never listed";
}

} // namespace
} // namespace parlane
