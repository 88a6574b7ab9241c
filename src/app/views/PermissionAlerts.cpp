#include "app/views/PermissionAlerts.h"

#include "app/SettingsLinks.h"
#include "dictation/Permissions.h"
#include "studio/kit/AlertText.h"
#include "studio/kit/InputStyle.h"

#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

#include <functional>

namespace parlane {

namespace {

void present(QWidget* parent, const QString& title, const QString& message, std::function<void()> openSettings)
{
    auto* box = new QMessageBox(parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setIcon(QMessageBox::Warning);
    styleDialog(box);
    box->setWindowTitle(QStringLiteral("Parlane"));
    setAlertText(box, title, message);
    QPushButton* open = box->addButton(QStringLiteral("Open System Settings"), QMessageBox::AcceptRole);
    QPushButton* notNow = box->addButton(QStringLiteral("Not Now"), QMessageBox::RejectRole);
    box->setDefaultButton(open);
    box->setEscapeButton(notNow);
    QObject::connect(open, &QPushButton::clicked, box, [openSettings = std::move(openSettings)] { openSettings(); });
    box->open();
    // The application comes forward with its alert.
    box->raise();
    box->activateWindow();
}

} // namespace

void presentMicrophoneAlert(QWidget* parent)
{
    present(parent, QStringLiteral("Parlane can't hear you without Microphone permission"),
            QStringLiteral("Recording was stopped before it started, so nothing was captured.\n\n"
                           "Switch Parlane on under Privacy & Security \u2192 Microphone in System Settings."),
            openMicrophoneSettings);
}

void presentAccessibilityAlert(QWidget* parent)
{
    present(parent, QStringLiteral("Parlane can't paste without Accessibility permission"),
            QStringLiteral("Your text is on the clipboard \u2014 press \u2318V to paste it yourself.\n\n"
                           "To let Parlane paste for you, switch it on under Privacy & Security \u2192 "
                           "Accessibility in System Settings."),
            promptForAccessibility);
}

void installPermissionAlerts(QWidget* parent)
{
    // A parent that went away leaves the alerts without one rather than with a dangling one.
    QPointer<QWidget> owner(parent);
    setPermissionAlertPresenter({
        .presentMicrophoneAlert = [owner] { presentMicrophoneAlert(owner.data()); },
        .presentAccessibilityAlert = [owner] { presentAccessibilityAlert(owner.data()); },
    });
}

} // namespace parlane
