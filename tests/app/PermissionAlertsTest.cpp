#include "app/SettingsLinks.h"
#include "app/views/PermissionAlerts.h"

#include "dictation/Permissions.h"
#include "platform/workspace/SystemSettings.h"
#include "widgets/Widgets.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace parlane;
using namespace parlane::testing;

namespace {

class PermissionAlertsTest : public ::testing::Test {
protected:
    platform::FakeSystemSettings settings;

    PermissionAlertsTest()
    {
        platform::SystemSettings::setShared(&settings);
        resetPermissionAlertFlagsForTesting();
        installPermissionAlerts();
    }
    ~PermissionAlertsTest() override
    {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (qobject_cast<QMessageBox*>(widget))
                delete widget;
        setPermissionAlertPresenter({});
        resetPermissionAlertFlagsForTesting();
        platform::SystemSettings::setShared(nullptr);
    }

    static std::vector<QMessageBox*> visibleAlerts()
    {
        std::vector<QMessageBox*> alerts;
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible())
                alerts.push_back(box);
        return alerts;
    }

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
    showMicrophoneAlertOnce();
    showMicrophoneAlertOnce();
    EXPECT_TRUE(visibleAlerts().empty()) << "the alert waits for a later turn of the loop";
    settle();
    auto alerts = visibleAlerts();
    ASSERT_EQ(alerts.size(), 1u);
    QMessageBox* box = alerts[0];
    EXPECT_EQ(box->icon(), QMessageBox::Warning);
    EXPECT_TRUE(box->isModal());
    EXPECT_EQ(box->text(), "Parlane can't hear you without Microphone permission");
    EXPECT_EQ(box->informativeText(),
              "Recording was stopped before it started, so nothing was captured.\n\n"
              "Switch Parlane on under Privacy & Security \u2192 Microphone in System Settings.");
    EXPECT_EQ(box->textFormat(), Qt::PlainText);
    EXPECT_EQ(buttonsOf(box), (QStringList{"Open System Settings", "Not Now"}));
    EXPECT_EQ(box->defaultButton()->text(), "Open System Settings");
    shot(box, "microphone");

    ASSERT_TRUE(answerMessageBox("Not Now"));
    EXPECT_TRUE(settings.calls.empty());
    showMicrophoneAlertOnce();
    settle();
    EXPECT_TRUE(visibleAlerts().empty());

    // The other alert still has its one showing.
    showAccessibilityAlertOnce();
    settle();
    alerts = visibleAlerts();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0]->text(), "Parlane can't paste without Accessibility permission");
    EXPECT_EQ(alerts[0]->informativeText(),
              "Your text is on the clipboard \u2014 press \u2318V to paste it yourself.\n\n"
              "To let Parlane paste for you, switch it on under Privacy & Security \u2192 Accessibility in System "
              "Settings.");
    EXPECT_EQ(buttonsOf(alerts[0]), (QStringList{"Open System Settings", "Not Now"}));
    shot(alerts[0], "accessibility");
    ASSERT_TRUE(answerMessageBox("Open System Settings"));
    EXPECT_EQ(settings.calls,
              (std::vector<std::string>{"prompt", std::string("open ") + kAccessibilitySettingsAddress}));
    showAccessibilityAlertOnce();
    settle();
    EXPECT_TRUE(visibleAlerts().empty());
}

TEST_F(PermissionAlertsTest, MicrophoneAlertOpensTheMicrophonePane)
{
    showMicrophoneAlertOnce();
    settle();
    ASSERT_TRUE(answerMessageBox("Open System Settings"));
    EXPECT_EQ(settings.calls,
              std::vector<std::string>{
                  "open x-apple.systempreferences:com.apple.preference.security?Privacy_Microphone"});
    EXPECT_TRUE(visibleAlerts().empty());
}
