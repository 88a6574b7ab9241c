#pragma once
// The application's process-wide services. The composition root (main) builds each of them once, in an order whose
// reverse is a safe teardown, and hands them down by reference; whatever holds this goes before they do.

#include "app/SettingsViewModel.h"
#include "dictation/PolishEngines.h"
#include "polish/PolishRehearsal.h"

namespace parlane {

class BehaviorSettings;
class ModelRegistry;
class ModelStoreViewModel;
class Permissions;
class RecordingCoordinator;
class SoftwareUpdates;
class StudioWindow;

namespace platform {
class Clipboard;
class HotKeyKit;
class KeyEventPoster;
class SystemSettings;
class WebAddressOpener;
class TaskScope;
struct Resources;
struct UserFolders;
} // namespace platform

struct AppServices {
    ModelRegistry& registry;
    ModelStoreViewModel& modelStore;
    BehaviorSettings& behaviors;
    SoftwareUpdates& updates;
    // The coordinator of the take in progress.
    RecordingCoordinator& coordinator;
    // The global key binds.
    platform::HotKeyKit& hotKeys;
    platform::Clipboard& clipboard;
    // What the studio's engine choices ask of the engine services.
    SettingsServices settings;
    // The engines the Style preview runs on.
    RehearsalEngines rehearsal;
    // The services a re-polish from History runs on.
    PolishEngines polish;
    // Synthetic key events (whether pasting works), the desktop's settings panes and its browser.
    platform::KeyEventPoster& keys;
    platform::SystemSettings& systemSettings;
    platform::WebAddressOpener& webAddresses;
    // What brings the studio window to the user and asks it for a screen.
    StudioWindow& studioWindow;
    // The application's task scope, which quitting closes: the work the services start of their own joins it.
    platform::TaskScope& tasks;
    // The microphone check and the permission alerts.
    Permissions& permissions;
    // The application's resources and the user's folders, read once by main.
    const platform::Resources& resources;
    const platform::UserFolders& userFolders;
};

} // namespace parlane
