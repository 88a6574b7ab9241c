#include "platform/workspace/SystemSettings.h"

#include "platform/log/Logger.h"

#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

namespace parlane::platform {

namespace {

const Logger& systemSettingsLogger()
{
    static const Logger log("SystemSettings");
    return log;
}

constexpr std::string_view kScheme = "x-apple.systempreferences";
constexpr std::string_view kSecurityPane = "com.apple.preference.security";

bool openSoundSettings()
{
    for (const auto& launcher : DesktopSystemSettings::soundSettingsLaunchers()) {
        const QString program = QStandardPaths::findExecutable(QString::fromStdString(launcher.program));
        if (program.isEmpty())
            continue;
        QStringList arguments;
        for (const auto& argument : launcher.arguments)
            arguments << QString::fromStdString(argument);
        // Detached with an argument list, never through a shell.
        if (QProcess::startDetached(program, arguments))
            return true;
        systemSettingsLogger().logf(LogLevel::notice, "cannot start {}", launcher.program);
    }
    systemSettingsLogger().notice("no sound settings program to open");
    return false;
}

} // namespace

const std::vector<DesktopSystemSettings::Launcher>& DesktopSystemSettings::soundSettingsLaunchers()
{
    static const std::vector<Launcher> launchers{
        {"gnome-control-center", {"sound"}},
        {"systemsettings", {"kcm_pulseaudio"}},
        {"systemsettings5", {"kcm_pulseaudio"}},
    };
    return launchers;
}

void DesktopSystemSettings::promptForAccessibility()
{
    // X11 has no prompt for synthetic input: the X server offers XTEST or it does not.
}

bool DesktopSystemSettings::open(std::string_view address)
{
    const QUrl url(QString::fromUtf8(address.data(), qsizetype(address.size())), QUrl::StrictMode);
    if (!url.isValid() || url.scheme().toStdString() != kScheme || url.path().toStdString() != kSecurityPane)
        return false;
    const QString pane = url.query();
    if (pane == QLatin1String("Privacy_Microphone"))
        return openSoundSettings();
    if (pane == QLatin1String("Privacy_Accessibility"))
        systemSettingsLogger().info(
            "X11 has no Accessibility settings: synthetic input depends on the X server's XTEST");
    return false;
}

} // namespace parlane::platform
