#pragma once
// The application's services as the studio's tests hand them to its windows and to the application: the model
// catalogue on the folders given, a home folder of the test's own (never the test runner's), doubles for the
// clipboard, synthetic keys and the settings panes, and a machine without an input device. The hot-key kit and the
// update controller are the test's (the application's defaults may hold the chords).

#include "app/AppServices.h"
#include "app/BehaviorSettings.h"
#include "app/StudioWindow.h"
#include "catalog/ModelDownloadService.h"
#include "catalog/ModelRegistry.h"
#include "catalog/ModelStoreViewModel.h"
#include "catalog/SystemEngines.h"
#include "dictation/Permissions.h"
#include "dictation/RecordingCoordinator.h"
#include "platform/async/TaskScope.h"
#include "platform/files/Resources.h"
#include "platform/files/UserFolders.h"
#include "studio/screens/License.h"
#include "support/TempDir.h"
#include "support/TestMachine.h"
#include "support/platform/RecordingWebAddressOpener.h"
#include "support/platform/clipboard/FakeClipboard.h"
#include "support/platform/keys/FakeKeyPoster.h"
#include "support/platform/workspace/FakeSystemSettings.h"

#include <utility>

namespace parlane::testing {

struct OwnAppServices {
    OwnAppServices(ModelRegistry::Locations locations, platform::Clock& clock, platform::HotKeyKit& hotKeys,
                   SoftwareUpdates& updates)
        : resources{locations.resources}, licenseTexts{locations.resources},
          registry{std::move(locations), systemEngines}, downloads{registry, clock},
          store{downloads, nullptr, testMachine(), clock}, hotKeys(hotKeys), updates(updates)
    {
    }

    AppServices appServices()
    {
        return {registry,     store,        behaviors, updates,     coordinator, hotKeys,
                clipboard,    {},           {},        {},          keys,        systemSettings,
                webAddresses, studioWindow, tasks,     permissions, resources,   userFolders};
    }

    const platform::Resources resources;
    TempDir home;
    const platform::UserFolders userFolders{home.path(), home / ".config", std::nullopt};
    // The cache a studio window of the test reads its licence texts through.
    LicenseText::Cache licenseTexts;
    SystemEngines systemEngines;
    ModelRegistry registry;
    ModelDownloadService downloads;
    ModelStoreViewModel store;
    platform::HotKeyKit& hotKeys;
    SoftwareUpdates& updates;
    platform::FakeClipboard clipboard;
    platform::FakeKeyPoster keys;
    platform::FakeSystemSettings systemSettings;
    RecordingWebAddressOpener webAddresses;
    Permissions permissions{Permissions::answering([] { return false; })};
    BehaviorSettings behaviors;
    RecordingCoordinator coordinator;
    StudioWindow studioWindow;
    platform::TaskScope tasks;
};

} // namespace parlane::testing
