#pragma once
// Hands web addresses to the browser and shows files in the file manager. Main thread.

#include <QUrl>

#include <filesystem>
#include <functional>
#include <string_view>

class QDBusConnection;

namespace parlane::platform {

// Opens web addresses. Main makes the desktop's and hands it to what opens links; tests give their own.
class WebAddressOpener {
public:
    virtual ~WebAddressOpener() = default;

    // Opens an http or https address. Any other scheme, or an address that does not parse, is refused: nothing
    // happens and the answer is false. For an address it takes, `failed` (when given) runs on the main thread when
    // no program opened it: at once when none could be started, later when the one started could not open it.
    bool open(std::string_view address, std::function<void()> failed = {});

protected:
    // Hands on a checked address; false when nothing took it. `failed` is for a program that refuses it later.
    virtual bool handOver(const QUrl& address, std::function<void()> failed) = 0;
};

// The user's browser: xdg-open, started with an argument list, else a browser of its own finding ($BROWSER first).
// `failed` runs later when xdg-open finds no browser.
class DesktopWebAddressOpener final : public WebAddressOpener {
protected:
    bool handOver(const QUrl& address, std::function<void()> failed) override;
};

// Shows the file selected in the file manager: org.freedesktop.FileManager1.ShowItems on the session bus,
// else (no bus, or no such service) xdg-open of the folder holding it, started with an argument list.
// Returns at once; the file manager's answer arrives later on the main loop. `failed`, when given, runs on the
// main thread when neither could show it (no file manager, xdg-open missing or failing).
void revealFile(const std::filesystem::path& file, std::function<void()> failed = {});
void revealFile(const std::filesystem::path& file, const QDBusConnection& bus, std::function<void()> failed = {});

} // namespace parlane::platform
