/*
 * Answers the system-preferences addresses the application hands out: the microphone pane starts
 * the desktop's sound settings, and the Accessibility pane only logs. open checks the address and
 * picks the pane by its query; openSoundSettings tries the launchers in the order launchersFor
 * gives for XDG_CURRENT_DESKTOP and starts the first installed one that starts, detached.
 * soundSettingsLaunchers holds the fixed table that order is drawn from.
 */
#include "platform/workspace/SystemSettings.h"

#include "platform/log/Logger.h"
#include "platform/workspace/ProgramStart.h"

#include <QStandardPaths>
#include <QUrl>

#include <algorithm>
#include <cstdlib>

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
    const char* desktop = std::getenv("XDG_CURRENT_DESKTOP");
    // An unset variable reads as empty, which gives the table's own order.
    for (const auto& launcher : DesktopSystemSettings::launchersFor(desktop ? desktop : "")) {
        const QString program = QStandardPaths::findExecutable(QString::fromStdString(launcher.program));
        // A program not found on the PATH is skipped without a log line; only a failed start is
        // logged.
        if (program.isEmpty())
            continue;
        QStringList arguments;
        for (const auto& argument : launcher.arguments)
            arguments << QString::fromStdString(argument);
        // Detached with an argument list, never through a shell, and with none of our files.
        if (startDetached(program, arguments))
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
        {"gnome-control-center", {"sound"}, {"GNOME"}},
        {"systemsettings", {"kcm_pulseaudio"}, {"KDE"}},
        {"systemsettings5", {"kcm_pulseaudio"}, {"KDE"}},
        {"cinnamon-settings", {"sound"}, {"X-Cinnamon", "Cinnamon"}},
        {"budgie-control-center", {"sound"}, {"Budgie"}},
        {"unity-control-center", {"sound"}, {"Unity"}},
        {"mate-volume-control", {}, {"MATE"}},
        {"xfce4-mixer", {}, {"XFCE"}},
        {"pavucontrol-qt", {}, {"LXQt"}},
        {"pavucontrol", {}, {"XFCE", "LXDE"}},
    };
    return launchers;
}

std::vector<DesktopSystemSettings::Launcher> DesktopSystemSettings::launchersFor(std::string_view currentDesktop)
{
    std::vector<std::string_view> names;
    // Splits on colons, keeping the last piece through `at <= size` and skipping empty ones:
    // "ubuntu:GNOME" gives "ubuntu" (end 6), then "GNOME" (find finds nothing, end 12), then at 13
    // stops; "" gives no names.
    for (std::size_t at = 0; at <= currentDesktop.size();) {
        const std::size_t end = std::min(currentDesktop.find(':', at), currentDesktop.size());
        if (end > at)
            names.push_back(currentDesktop.substr(at, end - at));
        at = end + 1;
    }
    const auto belongs = [&](const Launcher& launcher) {
        return std::ranges::any_of(launcher.desktops,
                                   [&](const std::string& desktop) { return std::ranges::count(names, desktop) > 0; });
    };
    std::vector<Launcher> ordered = soundSettingsLaunchers();
    // Stable, so both the desktop's programs and the rest keep their table order: on "XFCE",
    // xfce4-mixer and pavucontrol come first, then gnome-control-center and the others.
    std::ranges::stable_partition(ordered, belongs);
    return ordered;
}

void DesktopSystemSettings::promptForAccessibility()
{
    // X11 has no prompt for synthetic input: the X server offers XTEST or it does not.
}

bool DesktopSystemSettings::open(std::string_view address)
{
    const QUrl url(QString::fromUtf8(address.data(), qsizetype(address.size())), QUrl::StrictMode);
    // Only an address that parses strictly, with exactly this scheme and the security pane's path,
    // goes on; its query then names the pane.
    if (!url.isValid() || url.scheme().toStdString() != kScheme || url.path().toStdString() != kSecurityPane)
        return false;
    const QString pane = url.query();
    if (pane == QLatin1String("Privacy_Microphone"))
        return openSoundSettings();
    if (pane == QLatin1String("Privacy_Accessibility"))
        systemSettingsLogger().info(
            "X11 has no Accessibility settings: synthetic input depends on the X server's XTEST");
    // The Accessibility pane and any other query start nothing, so the caller hears false.
    return false;
}

} // namespace parlane::platform
