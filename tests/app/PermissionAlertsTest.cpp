/*
 * Tests the modal warnings shown when a microphone can't be opened or text can't be pasted. It
 * drives them through a Permissions object whose audio opener always throws, and a fake settings
 * opener that records what it was asked to open. The fixture installs the alerts and runs one
 * microphone check to its end, so the check's error text can appear in the alert. Each test asks
 * for an alert, settles the event loop, inspects the visible boxes, and presses a button by its
 * text.
 */
#include "app/SettingsLinks.h"
#include "app/views/PermissionAlerts.h"

#include "dictation/Permissions.h"
#include "platform/async/MainThread.h"
#include "platform/workspace/SystemSettings.h"
#include "support/platform/workspace/FakeSystemSettings.h"
#include "widgets/Widgets.h"
#include "support/Started.h"
#include "support/WaitUntil.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

#include <algorithm>

#include <gtest/gtest.h>

using namespace parlane;
using namespace parlane::testing;

namespace {

class PermissionAlertsTest : public ::testing::Test {
protected:
    platform::FakeSystemSettings settings;
    // The opener throws on every call, so every microphone check fails with this message, which
    // the first test expects in the alert's body.
    Permissions permissions{Permissions::opening([]() -> std::shared_ptr<platform::AudioInput> {
        throw platform::AudioInputError("No audio input device is available.");
    })};

    PermissionAlertsTest()
    {
        installPermissionAlerts(permissions, settings);
        // The check before a take found no input device.
        Started checked(permissions.microphoneStatus());
        // A timeout here only marks the test failed, and get() is still called on the check
        // afterwards.
        EXPECT_TRUE(waitUntil([&] { return checked.ended(); }, "the microphone check"));
        checked.get();
    }
    ~PermissionAlertsTest() override
    {
        // Top-level widgets outlive the fixture, so deleting the boxes keeps one test's alert from
        // being seen by visibleAlerts in the next.
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (qobject_cast<QMessageBox*>(widget))
                delete widget;
    }

    // Only shown boxes count, so a box that is hidden after its answer but not yet deleted is
    // skipped.
    static std::vector<QMessageBox*> visibleAlerts()
    {
        std::vector<QMessageBox*> alerts;
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible())
                alerts.push_back(box);
        return alerts;
    }

    // Texts come in the order the box lists its buttons, so the expected lists also fix the button
    // order.
    static QStringList buttonsOf(QMessageBox* box)
    {
        QStringList texts;
        for (auto* button : box->buttons())
            texts << button->text();
        return texts;
    }
};

} // namespace

TEST_F(PermissionAlertsTest, MicrophoneAlertShowsOnceAfterTheCallerReturned)
{
    // Two requests before the loop turns must still give one box, so the once-rule holds while the
    // first showing is pending.
    permissions.showMicrophoneAlertOnce();
    permissions.showMicrophoneAlertOnce();
    EXPECT_TRUE(visibleAlerts().empty()) << "the alert waits for a later turn of the loop";
    settle();
    auto alerts = visibleAlerts();
    ASSERT_EQ(alerts.size(), 1u);
    QMessageBox* box = alerts[0];
    EXPECT_EQ(box->icon(), QMessageBox::Warning);
    EXPECT_TRUE(box->isModal());
    EXPECT_EQ(box->text(), "Parlane couldn't open a microphone");
    EXPECT_EQ(box->informativeText(),
              "Recording was stopped before it started, so nothing was captured.\n\n"
              "No audio input device is available.\n\n"
              "Connect a microphone, or pick an input device in the desktop's sound settings.");
    EXPECT_EQ(box->textFormat(), Qt::PlainText);
    EXPECT_EQ(buttonsOf(box), (QStringList{"Open Sound Settings", "Not Now"}));
    EXPECT_EQ(box->defaultButton()->text(), "Open Sound Settings");
    shot(box, "microphone");

    // Declining opens nothing, and a later request shows nothing because the microphone alert has
    // had its one showing.
    ASSERT_TRUE(answerMessageBox("Not Now"));
    EXPECT_TRUE(settings.calls.empty());
    permissions.showMicrophoneAlertOnce();
    settle();
    EXPECT_TRUE(visibleAlerts().empty());

    // The other alert still has its one showing.
    permissions.showAccessibilityAlertOnce();
    settle();
    alerts = visibleAlerts();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0]->text(), "Parlane can't paste here");
    EXPECT_EQ(alerts[0]->informativeText(),
              "Your text is on the clipboard \u2014 press Ctrl+V to paste it yourself.\n\n"
              "Parlane pastes by pressing Ctrl+V for you through the X server's XTEST extension, which this display "
              "doesn't offer.");
    EXPECT_EQ(buttonsOf(alerts[0]), (QStringList{"OK"})) << "X11 has no setting to open for it";
    shot(alerts[0], "accessibility");
    ASSERT_TRUE(answerMessageBox("OK"));
    EXPECT_TRUE(settings.calls.empty());
    // The accessibility alert keeps its own once-rule, so asking again after OK shows no box.
    permissions.showAccessibilityAlertOnce();
    settle();
    EXPECT_TRUE(visibleAlerts().empty());
}

TEST_F(PermissionAlertsTest, MicrophoneAlertOpensTheMicrophonePane)
{
    permissions.showMicrophoneAlertOnce();
    settle();
    // Accepting hands exactly one target to the settings opener and leaves no alert behind.
    ASSERT_TRUE(answerMessageBox("Open Sound Settings"));
    EXPECT_EQ(settings.calls,
              std::vector<std::string>{
                  "open x-apple.systempreferences:com.apple.preference.security?Privacy_Microphone"});
    EXPECT_TRUE(visibleAlerts().empty());
}

TEST_F(PermissionAlertsTest, WithoutASoundSettingsProgramTheAlertSaysSo)
{
    // The fake now reports that nothing could be opened, so accepting leads to a second alert
    // instead.
    settings.opens = false;
    permissions.showMicrophoneAlertOnce();
    settle();
    ASSERT_TRUE(answerMessageBox("Open Sound Settings"));
    settle();
    const auto alerts = visibleAlerts();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0]->text(), "No sound settings to open");
    EXPECT_EQ(alerts[0]->informativeText(),
              "Parlane found no sound settings program on this desktop (it looks for those of GNOME, KDE, Cinnamon, "
              "Budgie, Unity, MATE, Xfce and LXQt, and for pavucontrol). Open your desktop's sound settings yourself "
              "to connect or choose a microphone.");
    // Every program tried is named, by its desktop or its own name.
    for (const auto& launcher : platform::DesktopSystemSettings::soundSettingsLaunchers()) {
        // A launcher counts as named if its program appears as written, or if any of its desktops
        // appears in any letter case, so a desktop listed in lower case still matches the
        // capitalised name in the text.
        const bool named = alerts[0]->informativeText().contains(QString::fromStdString(launcher.program)) ||
            std::ranges::any_of(launcher.desktops, [&](const std::string& desktop) {
                               return alerts[0]->informativeText().contains(QString::fromStdString(desktop),
                                                                            Qt::CaseInsensitive);
                           });
        EXPECT_TRUE(named) << launcher.program;
    }
    shot(alerts[0], "no-sound-settings");
    ASSERT_TRUE(answerMessageBox("OK"));
}
