#include "platform/workspace/DesktopOpener.h"

#include "platform/http/UrlPolicy.h"
#include "platform/log/Logger.h"
#include "platform/workspace/ProgramStart.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QProcess>
#include <QStandardPaths>

namespace parlane::platform {

namespace {

const Logger& openerLogger()
{
    static const Logger log("DesktopOpener");
    return log;
}

// Hands `target` (a folder or an address) to xdg-open, found on the PATH as `program`.
void runXdgOpen(const QString& program, const QString& target, const char* what, std::function<void()> failed)
{
    auto fail = [failed = std::move(failed), what](const char* why) {
        openerLogger().logf(LogLevel::notice, "{} {}", why, what);
        if (failed)
            failed();
    };
    // Owned by the application. xdg-open answers at once when no program opens the target; when it runs that
    // program itself it may not return, and the program survives its end.
    auto* process = new QProcess(QCoreApplication::instance());
    QObject::connect(process, &QProcess::finished, process, [process, fail](int code, QProcess::ExitStatus status) {
        process->deleteLater();
        if (status != QProcess::NormalExit || code != 0)
            fail("xdg-open could not show");
    });
    QObject::connect(process, &QProcess::errorOccurred, process, [process, fail](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart)
            return;
        process->deleteLater();
        fail("cannot start xdg-open to show");
    });
    // An argument list, never a shell: the target goes to xdg-open exactly as it is. It takes none of our files along.
    startsWithNoneOfOurFiles(*process);
    process->start(program, {target});
}

QString xdgOpenProgram()
{
    return QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
}

// Without xdg-open: the browser $BROWSER names, else the system's choice (Debian's x-www-browser), else a common one.
// Started here rather than by Qt's search for one, whose start would hand it our files.
bool startBrowser(const QString& address)
{
    QStringList names = qEnvironmentVariable("BROWSER").split(QLatin1Char(':'), Qt::SkipEmptyParts);
    names << QStringLiteral("x-www-browser") << QStringLiteral("firefox") << QStringLiteral("chromium")
          << QStringLiteral("google-chrome");
    for (const QString& name : names) {
        const QString program = QStandardPaths::findExecutable(name);
        if (!program.isEmpty() && startDetached(program, {address}))
            return true;
    }
    return false;
}

void openFolder(const std::filesystem::path& folder, std::function<void()> failed)
{
    const QString program = xdgOpenProgram();
    if (program.isEmpty()) {
        openerLogger().notice("no xdg-open to show a folder");
        if (failed)
            failed();
        return;
    }
    runXdgOpen(program, QString::fromStdString(folder.string()), "a folder", std::move(failed));
}

} // namespace

bool WebAddressOpener::open(std::string_view address, std::function<void()> failed)
{
    const auto parts = UrlPolicy::parse(address);
    if (!parts || (parts->scheme != "http" && parts->scheme != "https") || parts->host.empty())
        return false;
    const QUrl url(QString::fromUtf8(address.data(), qsizetype(address.size())), QUrl::StrictMode);
    if (!url.isValid())
        return false;
    if (!handOver(url, failed)) {
        openerLogger().notice("no program to open a web address");
        if (failed)
            failed();
    }
    return true;
}

bool DesktopWebAddressOpener::handOver(const QUrl& address, std::function<void()> failed)
{
    const QString program = xdgOpenProgram();
    if (program.isEmpty())
        return startBrowser(address.toString(QUrl::FullyEncoded));
    runXdgOpen(program, address.toString(QUrl::FullyEncoded), "a web address", std::move(failed));
    return true;
}

void revealFile(const std::filesystem::path& file, std::function<void()> failed)
{
    revealFile(file, QDBusConnection::sessionBus(), std::move(failed));
}

void revealFile(const std::filesystem::path& file, const QDBusConnection& bus, std::function<void()> failed)
{
    const std::filesystem::path absolute = std::filesystem::absolute(file);
    const std::filesystem::path folder = absolute.parent_path();
    if (!bus.isConnected()) {
        openFolder(folder, std::move(failed));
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
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished,
                     [folder, failed = std::move(failed)](QDBusPendingCallWatcher* done) {
                         done->deleteLater();
                         if (done->isError())
                             openFolder(folder, failed);
                     });
}

} // namespace parlane::platform
