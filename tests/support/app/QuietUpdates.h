#pragma once
// An update controller for tests that only need one to be there: no feed, so no controller and no check, on
// defaults of its own, its results shown nowhere.

#include "app/SoftwareUpdates.h"
#include "support/platform/async/ManualClock.h"
#include "platform/defaults/UserDefaults.h"
#include "support/TempDir.h"

namespace parlane::testing {

class QuietUpdateDriver final : public platform::UpdateUserDriver {
public:
    void showUpToDate(const std::string&) override {}
    void showUpdateFound(const platform::UpdateOffer&) override {}
    void showFailure(const std::string&) override {}
};

struct QuietUpdates {
    TempDir dir;
    platform::UserDefaults defaults{"test.updates", dir / "updates.plist"};
    QuietUpdateDriver driver;
    // Without a feed nothing waits on it.
    platform::ManualClock clock;
    SoftwareUpdates updates{{}, std::nullopt, "1.0", defaults, driver, clock};
};

} // namespace parlane::testing
