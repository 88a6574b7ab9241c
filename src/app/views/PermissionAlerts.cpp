#include "app/views/PermissionAlerts.h"

#include "app/SettingsLinks.h"
#include "dictation/Permissions.h"
#include "dictation/TextDelivery.h"
#include "kit/AlertText.h"
#include "kit/InputStyle.h"
#include "kit/Question.h"

#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

#include <functional>

namespace parlane {

namespace {

// With an `open` action the alert offers it as `openTitle` beside "Not Now"; without, it has only "OK".
void present(QWidget* parent, const QString& title, const QString& message, const QString& openTitle,
             std::function<void(QWidget*)> open)
{
    auto* box = new QMessageBox(parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setIcon(QMessageBox::Warning);
    styleDialog(box);
    box->setWindowTitle(QStringLiteral("Parlane"));
    setAlertText(box, title, message);
    if (open) {
        QPushButton* openButton = box->addButton(openTitle, QMessageBox::AcceptRole);
        QPushButton* notNow = box->addButton(QStringLiteral("Not Now"), QMessageBox::RejectRole);
        box->setDefaultButton(openButton);
        box->setEscapeButton(notNow);
        QObject::connect(openButton, &QPushButton::clicked, box,
                         [parent = QPointer<QWidget>(parent), open = std::move(open)] { open(parent.data()); });
    } else {
        QPushButton* ok = box->addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
        box->setDefaultButton(ok);
        box->setEscapeButton(ok);
    }
    box->open();
    // The application comes forward with its alert.
    box->raise();
    box->activateWindow();
}

// The cause is the failed check's own account (no input device, or PortAudio's reason).
QString microphoneAlertMessage(const std::string& cause)
{
    QString message = QStringLiteral("Recording was stopped before it started, so nothing was captured.\n\n");
    if (!cause.empty())
        message += QString::fromStdString(cause) + QStringLiteral("\n\n");
    return message + QStringLiteral("Connect a microphone, or pick an input device in the desktop's sound settings.");
}

} // namespace

void openSoundSettingsFrom(QWidget* parent, const std::function<bool()>& open)
{
    openOrExplain(parent, open, QString::fromUtf8(kNoSoundSettingsNotice.title),
                  QString::fromUtf8(kNoSoundSettingsNotice.message));
}

void presentMicrophoneAlert(const std::string& cause, platform::SystemSettings& settings, QWidget* parent)
{
    present(parent, QStringLiteral("Parlane couldn't open a microphone"), microphoneAlertMessage(cause),
            QStringLiteral("Open Sound Settings"), [&settings](QWidget* over) {
                openSoundSettingsFrom(over, [&settings] { return openMicrophoneSettings(settings); });
            });
}

void presentAccessibilityAlert(QWidget* parent)
{
    // X11 has nothing to switch on: synthetic key presses work when the server offers XTEST.
    present(parent, QStringLiteral("Parlane can't paste here"),
            QString::fromUtf8(TextDelivery::kPasteItYourself.data(), qsizetype(TextDelivery::kPasteItYourself.size())) +
                QStringLiteral("\n\nParlane pastes by pressing Ctrl+V for you through the X server's XTEST "
                               "extension, which this display doesn't offer."),
            {}, {});
}

void installPermissionAlerts(Permissions& permissions, platform::SystemSettings& settings, QWidget* parent)
{
    // A parent that went away leaves the alerts without one rather than with a dangling one.
    QPointer<QWidget> owner(parent);
    permissions.setPresenter({
        .presentMicrophoneAlert =
            [&permissions, &settings, owner] {
                presentMicrophoneAlert(permissions.lastMicrophoneCause(), settings, owner.data());
            },
        .presentAccessibilityAlert = [owner] { presentAccessibilityAlert(owner.data()); },
    });
}

} // namespace parlane
