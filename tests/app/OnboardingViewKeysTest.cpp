// The sheet's permission and key rows, and the keyboard's walk through the sheet: Tab, the arrows, Space, Return.
#include "OnboardingViewFixture.h"
#include "app/SettingsLinks.h"
#include "dictation/KeyBinds.h"
#include "kit/BindRow.h"
#include "kit/FocusRing.h"
#include "kit/StudioPalette.h"
#include "kit/Symbols.h"
#include "widgets/AccessibleTree.h"

#include <QApplication>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace parlane;
using namespace parlane::testing;

TEST_F(OnboardingViewTest, PermissionRowsAndTheirActions)
{
    microphone = Access::denied;
    trusted = false;
    // open() waits until the model knows its steps and then builds the page once, so both
    // permission rows exist before they are looked up; the microphone status ends with the
    // fixture's microphoneCause text.
    open();
    EXPECT_EQ(statusOf("onboarding.permissions.microphone"),
              "No microphone could be opened, so every take would be refused. No audio input device is available.");
    EXPECT_EQ(statusOf("onboarding.permissions.accessibility"),
              "Off. Parlane pastes by pressing Ctrl+V for you, and this display doesn't allow that: its X server has "
              "no XTEST extension.");
    // Each row is one element named by its title and status and described by its state (its status is also a text
    // inside it); its mark says the state. The keys reach it: a stop before its action, if it has one.
    const AccessibleNode accessibilityRow = accessibleOf(find("onboarding.permissions.accessibility"));
    EXPECT_EQ(accessibilityRow.role, QAccessible::Grouping);
    EXPECT_EQ(accessibilityRow.name, "Accessibility. " + statusOf("onboarding.permissions.accessibility"));
    EXPECT_EQ(accessibilityRow.description, "Not ready");
    EXPECT_TRUE(accessibilityRow.iface->state().focusable);
    EXPECT_TRUE(accessibleTexts(find("onboarding.permissions.accessibility"))
                    .contains(statusOf("onboarding.permissions.accessibility")));
    const AccessibleNode mark =
        accessibleOf(find("onboarding.permissions.accessibility")->findChild<SymbolView*>("status"));
    EXPECT_EQ(mark.role, QAccessible::Graphic);
    EXPECT_EQ(mark.name, "Not ready");
    EXPECT_TRUE(accessibleOf(find("onboarding.permissions.microphone")).name.startsWith("Microphone. "));
    // Only the microphone row carries a settings button here; asking for the accessibility one
    // gives null.
    EXPECT_EQ(find("onboarding.permissions.accessibility.settings"), nullptr) << "X11 has no setting for it";
    EXPECT_EQ(shownText(find("onboarding.permissions.microphone.settings")), "Open Sound Settings");
    shot(view.get(), "permissions-no-microphone");
    click(find("onboarding.permissions.microphone.settings"));
    // The fake settings records each request as "open " followed by the address, so one press
    // gives exactly one entry.
    EXPECT_EQ(settings.calls, std::vector<std::string>{std::string("open ") + kMicrophoneSettingsAddress});

    // A desktop without a sound settings program: the button says so.
    settings.opens = false;
    // With opens false the press cannot open anything, and the sheet says so in a QMessageBox
    // instead.
    click(find("onboarding.permissions.microphone.settings"));
    // Settling first lets the message box show before the top-level widgets are searched for it.
    settle();
    QMessageBox* notice = nullptr;
    // Each visible QMessageBox among the top-level widgets is checked, and the last one found is
    // kept.
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible())
            notice = box;
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(notice->text(), "No sound settings to open");
    // Pressing OK closes the box so that it does not cover the sheet for the steps that follow.
    ASSERT_TRUE(answerMessageBox("OK"));

    trusted = true;
    // An undetermined answer makes the microphone row offer its ask button, which the test clicks
    // below.
    microphone = Access::undetermined;
    // The view reads the changed answers when the application turns active; the wait below depends
    // on this signal.
    emit qApp->applicationStateChanged(Qt::ApplicationActive);
    until([&] { return view->model().isAccessibilityGranted(); });
    EXPECT_EQ(statusOf("onboarding.permissions.accessibility"), "On. Your text will paste where you were typing.");
    EXPECT_EQ(accessibleOf(find("onboarding.permissions.accessibility")->findChild<SymbolView*>("status")).name,
              "Ready");
    EXPECT_EQ(accessibleOf(find("onboarding.permissions.accessibility")).description, "Ready");
    auto* ask = find("onboarding.permissions.microphone.ask");
    ASSERT_TRUE(ask) << "a scripted undetermined microphone offers Check Now";
    // The click runs the fixture's requestMicrophone, which stores answerToRequest (granted) as
    // the microphone answer and returns it.
    click(ask);
    // The wait ends only when the model holds the granted answer; until then rebuilds the page, so
    // the status read next is the new one.
    until([&] { return view->model().microphoneAccess() == Access::granted; });
    EXPECT_EQ(statusOf("onboarding.permissions.microphone"), "On. Parlane can hear you.");
    // A reader opening the sheet reads its longer texts and passes a one-word title by: each status says its row's.
    // Reaching a row, it says the row's name and the texts inside that the name does not hold: the title once.
    for (const auto& [rowName, said] : std::vector<std::pair<QString, QString>>{
             {"onboarding.permissions.microphone", "Microphone. On. Parlane can hear you."},
             {"onboarding.permissions.accessibility", "Accessibility. On. Your text will paste where you were typing."}}) {
        // Both the status text and its row are named with the title followed by the status, while
        // the status's accessible parent must not carry that same name.
        auto* status = find(rowName)->findChild<KitText*>("statusText");
        EXPECT_EQ(accessibleOf(status).name, said);
        EXPECT_EQ(accessibleOf(find(rowName)).name, said);
        // Opening the sheet, a reader passes by a text named as its parent is.
        EXPECT_NE(QAccessible::queryAccessibleInterface(status)->parent()->text(QAccessible::Name), said);
    }
}

// Each row and its mark are what they say from their making on, with a screen reader listening: Qt's first interface
// for each, made as soon as anything is said about it, has its role and is the one kept.
TEST_F(OnboardingViewTest, RowsAndMarksKeepTheFaceQtFirstMadeForThem)
{
    // The log is made before the sheet opens, so it sees every interface Qt makes for each widget
    // from the start.
    AccessibleEventLog log;
    open();
    // Marks are found by their object name, and each mark's row is taken as the mark's parent
    // widget.
    const QList<SymbolView*> marks = view->findChildren<SymbolView*>("status");
    ASSERT_FALSE(marks.isEmpty());
    for (SymbolView* mark : marks) {
        QWidget* row = mark->parentWidget();
        SCOPED_TRACE(row->objectName().toStdString());
        for (const auto& [widget, role] :
             {std::pair<QWidget*, QAccessible::Role>{row, QAccessible::Grouping}, {mark, QAccessible::Graphic}}) {
            QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
            EXPECT_EQ(face->role(), role);
            // A set holding only the current interface's id means no other interface was ever made
            // for that widget.
            EXPECT_EQ(log.facesOf(widget), std::set<QAccessible::Id>{QAccessible::uniqueId(face)});
        }
    }
}

// With the microphone denied, the microphone row shows its settings button, which Tab must reach
// and Space must press.
TEST_F(OnboardingViewTest, TabMarksTheControlThatSpaceThenPresses)
{
    microphone = Access::denied;
    open();
    activate(view.get());
    // This grab, taken before any control holds focus, is the base image against which each ring's
    // pixels are counted.
    const QImage unmarked = view->grab().toImage();
    const QColor accent = StudioPalette::accent.on(view.get());
    QStringList reached;
    // Each row is a stop before its action.
    for (int i = 0; i < 5; ++i) {
        QWidget* focused = tab();
        ASSERT_NE(focused, nullptr);
        reached << focused->objectName();
        SCOPED_TRACE(focused->objectName().toStdString());
        EXPECT_TRUE(FocusRing::shown(focused));
        const QRect band = ringBand(view.get(), focused);
        // The band must gain at least its width plus its height in new accent pixels; a band of
        // 100 by 20 needs 120.
        EXPECT_GE(newPixels(unmarked, view->grab().toImage(), band, accent), band.width() + band.height());
    }
    EXPECT_TRUE(reached.contains("onboarding.permissions.microphone.settings")) << reached.join(", ").toStdString();
    // Tab continues until the settings button holds focus, and the test stops if tab() returns
    // null.
    while (QApplication::focusWidget() != find("onboarding.permissions.microphone.settings"))
        ASSERT_TRUE(tab());
    // Space on the focused button presses it, giving the same single open call that a click gives.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    settle();
    EXPECT_EQ(settings.calls, std::vector<std::string>{std::string("open ") + kMicrophoneSettingsAddress});
    shot(view.get(), "focus-on-sound-settings");
}

// The arrows walk the sheet as Tab does, the rows among the buttons, each with its ring.
TEST_F(OnboardingViewTest, TheArrowsWalkTheRowsAsTabDoes)
{
    microphone = Access::denied;
    open();
    activate(view.get());
    QWidget* first = tab();
    ASSERT_NE(first, nullptr);
    QStringList byTab{first->objectName()};
    // The Tab order is recorded until focus wraps back to the first stop; the cap of 20 ends a
    // cycle that never returns.
    for (QWidget* at = tab(); at && at != first && byTab.size() < 20; at = tab())
        byTab << at->objectName();
    ASSERT_TRUE(byTab.contains("onboarding.permissions.microphone")) << byTab.join(", ").toStdString();

    for (const auto& [forward, back] : {std::pair{Qt::Key_Down, Qt::Key_Up}, std::pair{Qt::Key_Right, Qt::Key_Left}}) {
        SCOPED_TRACE(forward == Qt::Key_Down ? "Down and Up" : "Right and Left");
        // Each pair of keys starts again from the first stop, which is focused with the Tab
        // reason.
        first->setFocus(Qt::TabFocusReason);
        settle();
        QStringList byArrow{first->objectName()};
        // byTab.size() - 1 presses should visit every stop in Tab order; six stops take five
        // presses.
        for (int i = 1; i < byTab.size(); ++i) {
            QTest::keyClick(QApplication::focusWidget(), forward);
            settle();
            byArrow << QApplication::focusWidget()->objectName();
            EXPECT_TRUE(FocusRing::shown(QApplication::focusWidget())) << byArrow.last().toStdString();
        }
        EXPECT_EQ(byArrow.join(", ").toStdString(), byTab.join(", ").toStdString());
        QStringList backwards;
        // The backward walk starts on the last stop, and each stop reached is put at the front of
        // the list.
        for (int i = 1; i < byTab.size(); ++i) {
            QTest::keyClick(QApplication::focusWidget(), back);
            settle();
            backwards.prepend(QApplication::focusWidget()->objectName());
        }
        // After the backward presses the list runs from the first stop to the one before the last,
        // so the last stop is added to match byTab.
        backwards << byTab.last();
        EXPECT_EQ(backwards.join(", ").toStdString(), byTab.join(", ").toStdString());
    }
}

// With no model loaded, the microphone denied and accessibility off, Continue is shut, and its
// reason asks for the download.
TEST_F(OnboardingViewTest, TabReachesAShutContinueWhichSaysWhyAndPressesNothing)
{
    microphone = Access::denied;
    trusted = false;
    open();
    const QString why = "Press Download on the Transcription row — Parlane needs Parakeet to hear you.";
    ASSERT_EQ(reason(), why);
    activate(view.get());
    StudioButton* shut = continueButton();
    QStringList byTab;
    // Tab runs until it reaches the shut Continue, passing at most 20 stops.
    for (QWidget* at = tab(); at && at != shut && byTab.size() < 20; at = tab())
        byTab << at->objectName();
    ASSERT_EQ(QApplication::focusWidget(), shut) << "Tab passed: " << byTab.join(", ").toStdString();
    EXPECT_TRUE(FocusRing::shown(shut));
    const AccessibleNode said = accessibleOf(shut);
    EXPECT_EQ(said.role, QAccessible::Button);
    EXPECT_EQ(said.name, "Continue");
    EXPECT_EQ(said.description, why);
    EXPECT_TRUE(said.iface->state().disabled) << "a reader hears it unavailable";
    EXPECT_TRUE(said.iface->state().focused);
    // A reader is offered no action on it: either no action interface at all, or one with no
    // action names.
    EXPECT_TRUE(said.iface->actionInterface() == nullptr || said.iface->actionInterface()->actionNames().isEmpty());

    QSignalSpy pressed(shut, &QAbstractButton::clicked);
    // Return, Enter and Space are each tried, followed by a mouse click; none of them may leave
    // the essentials step or emit clicked.
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space}) {
        QTest::keyClick(shut, key);
        settle();
    }
    click(shut);
    settle();
    EXPECT_TRUE(view->isVisible());
    EXPECT_EQ(view->model().step(), OnboardingFlow::Step::essentials) << "nothing pressed it";
    EXPECT_EQ(pressed.count(), 0) << "nothing connected to it heard a press";
}

// Return presses the button the keyboard is on, not the default Continue, which is shut here.
TEST_F(OnboardingViewTest, ReturnPressesTheFocusedButton)
{
    // With the manifest removed the catalogue has no model, so Continue is shut, as the next line
    // asserts, and Return cannot fall through to it.
    std::filesystem::remove(resources() / "manifest.json");
    open();
    ASSERT_FALSE(continueOpen());
    QWidget* skip = find("onboarding.skip");
    // Up to 20 Tab presses are made to bring focus to Skip.
    for (int i = 0; i < 20 && QApplication::focusWidget() != skip; ++i)
        tab();
    ASSERT_EQ(QApplication::focusWidget(), skip);
    QTest::keyClick(skip, Qt::Key_Return);
    settle();
    EXPECT_FALSE(view->isVisible()) << "Skip closed the sheet";
}

TEST_F(OnboardingViewTest, AMicrophoneAnswerThatComesAfterTheSheetWentIsDropped)
{
    microphone = Access::undetermined;
    // The request is held so that its answer comes only after the view has been destroyed.
    holdMicrophoneRequest = true;
    open();
    click(find("onboarding.permissions.microphone.ask"));
    ASSERT_TRUE(
        waitUntil([&] { return heldRequest.has_value(); }, "the microphone request to be held", DeferredDeletes::run));
    view.reset();
    // Resuming runs the rest of requestMicrophone, which sets microphone to granted while no view
    // exists.
    heldRequest->resume();
    ASSERT_TRUE(
        waitUntil([&] { return microphone == Access::granted; }, "the microphone to be granted", DeferredDeletes::run));
    // Settling runs any events the late answer queued, so they happen while the test is still
    // running.
    settle();
}

TEST_F(OnboardingViewTest, KeyCaptureOnTheFirstTakePage)
{
    trusted = false; // stays on the essentials page first, so that Back is there
    // With the models present, Continue leads from the essentials page to the first take.
    speech.present = true;
    open();
    click(continueButton());
    until([&] { return view->model().step() == OnboardingFlow::Step::firstTake; });
    ASSERT_TRUE(find("onboarding.keys.startRecording"));
    auto* row = find("onboarding.keys.startRecording")->findChild<BindRow*>();
    ASSERT_TRUE(row);
    EXPECT_EQ(row->clearButton(), nullptr) << "no clear action";
    EXPECT_EQ(accessibleOf(row->button()).name, "Dictation key, Ctrl+Alt+Space");
    EXPECT_TRUE(unnamedControls(view.get()).empty()) << accessibleTreeText(view.get()).toStdString();

    // The row is made anew at each change; a recording starting and ending is announced all the same.
    AccessibleEventLog log;
    // The click starts key capture; until with an always-true test runs one round of events and
    // rebuilds the page, so the row is fetched again.
    click(row->button());
    until([] { return true; });
    row = view->findChild<BindRow*>();
    EXPECT_EQ(row->cap()->text(), "Press keys…");
    EXPECT_EQ(accessibleOf(row->button()).name, "Dictation key, Press keys…");
    // Escape ends the capture without a change: the chord stays Ctrl+Alt+Space, and there is no
    // refusal.
    QTest::keyClick(view.get(), Qt::Key_Escape);
    until([] { return true; });
    row = view->findChild<BindRow*>();
    EXPECT_FALSE(view->model().isCapturingKey());
    EXPECT_EQ(row->cap()->text(), "Ctrl+Alt+Space");
    EXPECT_EQ(view->model().keyRefusal(), std::nullopt);
    EXPECT_TRUE(view->isVisible());

    click(row->button());
    // Return during capture is taken as the chord; it is refused because Enter is bound to Finish
    // and polish, and the sheet stays open.
    QTest::keyClick(view.get(), Qt::Key_Return);
    until([] { return true; });
    EXPECT_TRUE(view->isVisible()) << "the capture took Return, not Start Dictating";
    EXPECT_EQ(view->model().keyRowRefusal(), "Enter already belongs to Finish and polish.");
    EXPECT_EQ(shownText(view->findChild<BindRow*>()->refusalText()), "Enter already belongs to Finish and polish.");
    const QString prompt = BindRow::kRecordingTip;
    // Four announcements are expected: the tip at each capture start, and the row's name at each
    // end, with the refusal on a new line after the second end.
    EXPECT_EQ(log.announced(), (QStringList{prompt, "Dictation key, Ctrl+Alt+Space", prompt,
                                            "Dictation key, Ctrl+Alt+Space\nEnter already belongs to Finish and "
                                            "polish."}))
        << log.announced().join(" | ").toStdString();

    // A third capture is started and left running; while it lasts, the start-recording bind is
    // disabled in the kit.
    click(view->findChild<BindRow*>()->button());
    EXPECT_FALSE(kit.isEnabled(startRecordingBindName())) << "the binds are off while capturing";
    EXPECT_TRUE(qobject_cast<StudioButton*>(find("onboarding.back"))->plain()) << "Back is borderless";
    shot(view.get(), "first-take-back");
    // Going Back ends the running capture, and the start-recording bind is enabled again.
    click(find("onboarding.back"));
    until([&] { return view->model().step() == OnboardingFlow::Step::essentials; });
    EXPECT_FALSE(view->model().isCapturingKey());
    EXPECT_TRUE(kit.isEnabled(startRecordingBindName())) << "the binds are live again";
}

TEST_F(OnboardingViewTest, AKeyRowSentenceThatAsksForAClickRecordsAChord)
{
    // With no chord set, the row opens with a refusal sentence that starts "No key yet" and that
    // rebinds when clicked.
    kit.setChord(startRecordingBindName(), std::nullopt);
    speech.present = true;
    open(); // everything is ready: the sheet opens on the first take
    ASSERT_EQ(view->model().step(), OnboardingFlow::Step::firstTake);
    auto* row = view->findChild<BindRow*>();
    ASSERT_TRUE(row);
    ASSERT_TRUE(row->content().refusal);
    EXPECT_TRUE(row->content().refusal->startsWith("No key yet")) << row->content().refusal->toStdString();
    EXPECT_TRUE(row->content().refusalRebinds);

    // Clicking the sentence starts capture just as the row's button does; while capturing, the
    // rebuilt row's sentence no longer rebinds.
    click(row->refusalLine());
    until([] { return true; });
    EXPECT_TRUE(view->model().isCapturingKey()) << "the sentence records a chord as the row does";
    EXPECT_FALSE(view->findChild<BindRow*>()->content().refusalRebinds) << "not while recording";
}
