#include "platform/workspace/DesktopOpener.h"

#include "platform/http/UrlPolicy.h"
#include "platform/log/Logger.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QProcess>

namespace parlane::platform {

namespace {

const Logger& logger()
{
    static const Logger log("DesktopOpener");
    return log;
}

std::function<void(const QUrl&)>& openerSlot()
{
    static std::function<void(const QUrl&)> opener;
    return opener;
}

void openFolder(const std::filesystem::path& folder)
{
    // An argument list, never a shell: the path goes to xdg-open exactly as it is.
    if (!QProcess::startDetached(QStringLiteral("xdg-open"), {QString::fromStdString(folder.string())}))
        logger().notice("cannot start xdg-open to show a folder");
}

} // namespace

bool openWebAddress(std::string_view address)
{
    const auto parts = UrlPolicy::parse(address);
    if (!parts || (parts->scheme != "http" && parts->scheme != "https") || parts->host.empty())
        return false;
    const QUrl url(QString::fromUtf8(address.data(), qsizetype(address.size())), QUrl::StrictMode);
    if (!url.isValid())
        return false;
    if (const auto& opener = openerSlot())
        opener(url);
    else
        QDesktopServices::openUrl(url);
    return true;
}

void setWebAddressOpener(std::function<void(const QUrl&)> opener)
{
    openerSlot() = std::move(opener);
}

void revealFile(const std::filesystem::path& file)
{
    revealFile(file, QDBusConnection::sessionBus());
}

void revealFile(const std::filesystem::path& file, const QDBusConnection& bus)
{
    const std::filesystem::path absolute = std::filesystem::absolute(file);
    const std::filesystem::path folder = absolute.parent_path();
    if (!bus.isConnected()) {
        openFolder(folder);
        return;
    }
    QDBusMessage call =
        QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.FileManager1"),
                                       QStringLiteral("/org/freedesktop/FileManager1"),
                                       QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    const QString uri = QUrl::fromLocalFile(QString::fromStdString(absolute.string())).toString(QUrl::FullyEncoded);
    call << QStringList{uri} << QString();
    // Owned by the application, so that a call still unanswered when it quits is released with it.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 5000), QCoreApplication::instance());
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [folder](QDBusPendingCallWatcher* done) {
        done->deleteLater();
        if (done->isError())
            openFolder(folder);
    });
}

} // namespace parlane::platform
