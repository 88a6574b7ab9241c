/*
 * Builds and shows the three alerts an update check can end in, each a QMessageBox that opens
 * without blocking and deletes itself when closed. makeAlert gives every box the same icon,
 * styling, window title and title/message text, and openWithOk finishes the two single-button
 * cases. showUpdateFound adds its own pair of buttons and wires "Open Release Page" to the
 * web-address opener, which only ever receives an https page. The parent window is held as a
 * QPointer, so an alert raised after that window has gone gets a null parent instead of a dangling
 * one.
 */
#include "app/views/UpdateAlerts.h"

#include "platform/http/UrlPolicy.h"
#include "kit/AlertText.h"
#include "kit/InputStyle.h"
#include "kit/Question.h"

#include <QMessageBox>
#include <QPushButton>

namespace parlane {

namespace {

QMessageBox* makeAlert(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& message)
{
    auto* box = new QMessageBox(parent);
    // open() returns at once and no one else keeps the box, so it has to free itself when the user
    // closes it.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setIcon(icon);
    styleDialog(box);
    // Every alert shares this window title; the per-alert title goes into the alert text instead.
    box->setWindowTitle(QStringLiteral("Software Update"));
    setAlertText(box, title, message);
    return box;
}

void openWithOk(QMessageBox* box)
{
    QPushButton* ok = box->addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    box->setDefaultButton(ok);
    // OK is both the default and the escape button, so Enter and Esc both just dismiss the alert.
    box->setEscapeButton(ok);
    box->open();
}

} // namespace

void UpdateAlerts::showUpToDate(const std::string& currentVersion)
{
    openWithOk(makeAlert(
        parent_.data(), QMessageBox::Information, QStringLiteral("You're up to date"),
        QStringLiteral("Parlane %1 is the newest version available.").arg(QString::fromStdString(currentVersion))));
}

void UpdateAlerts::showUpdateFound(const platform::UpdateOffer& offer)
{
    QString message = QStringLiteral("Parlane %1 is available \u2014 you have %2.")
                          .arg(QString::fromStdString(offer.newVersion), QString::fromStdString(offer.currentVersion));
    // Absent or empty notes add nothing, so the message never ends in a stray blank line.
    if (offer.notes && !offer.notes->empty())
        message += QStringLiteral("\n\n") + QString::fromStdString(*offer.notes);
    auto* box = makeAlert(parent_.data(), QMessageBox::Information,
                          QStringLiteral("A new version of Parlane is available"), message);
    QPushButton* open = box->addButton(QStringLiteral("Open Release Page"), QMessageBox::AcceptRole);
    QPushButton* later = box->addButton(QStringLiteral("Later"), QMessageBox::RejectRole);
    box->setDefaultButton(open);
    // Esc maps to Later, so dismissing the alert never opens the browser.
    box->setEscapeButton(later);
    // The box is the connection's context, so the connection ends when the box is deleted. The
    // lambda copies the page string and the QPointer, so neither depends on `offer` outliving this
    // call.
    QObject::connect(open, &QPushButton::clicked, box,
                     [&webAddresses = webAddresses_, parent = parent_, page = offer.releasePage] {
                         // Only a secure page is opened, whatever reached this far.
                         const auto parts = platform::UrlPolicy::parse(page);
                         // A page that fails to parse or is not https is dropped without any
                         // message.
                         if (!parts || parts->scheme != "https")
                             return;
                         // Over the window when it is still there, else on its own.
                         const auto unopened = [parent, page] {
                             openUnopenedAddressNotice(parent.data(), QString::fromStdString(page));
                         };
                         webAddresses.open(page, unopened);
                     });
    box->open();
}

void UpdateAlerts::showFailure(const std::string& reason)
{
    openWithOk(makeAlert(parent_.data(), QMessageBox::Warning, QStringLiteral("Couldn't check for updates"),
                         QString::fromStdString(reason)));
}

} // namespace parlane
