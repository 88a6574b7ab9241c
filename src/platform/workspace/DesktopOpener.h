#pragma once
// Hands web addresses to the browser and shows files in the file manager. Main thread.

#include <QUrl>

#include <filesystem>
#include <functional>
#include <string_view>

class QDBusConnection;

namespace parlane::platform {

// Opens an http or https address in the user's browser; any other scheme, or an address that does not parse,
// does nothing. Answers whether the address was handed on.
bool openWebAddress(std::string_view address);
// Replaces the hand-over (tests); an empty function restores QDesktopServices::openUrl.
void setWebAddressOpener(std::function<void(const QUrl&)> opener);

// Shows the file selected in the file manager: org.freedesktop.FileManager1.ShowItems on the session bus,
// else (no bus, or no such service) xdg-open of the folder holding it, started with an argument list.
// Returns at once; the file manager's answer arrives later on the main loop. `failed`, when given, runs on the
// main thread when neither could show it (no file manager, xdg-open missing or failing).
void revealFile(const std::filesystem::path& file, std::function<void()> failed = {});
void revealFile(const std::filesystem::path& file, const QDBusConnection& bus, std::function<void()> failed = {});

} // namespace parlane::platform
