#pragma once
// The alerts of an update check. Texts (fixed English):
//   up to date:    "You're up to date" / "Parlane <version> is the newest version available."     [OK]
//   newer version: "A new version of Parlane is available" /
//                  "Parlane <new> is available — you have <current>." (then a blank line and the notes, if any)
//                                                                       [Open Release Page] [Later]
//   failure:       "Couldn't check for updates" / the reason                                       [OK]
// "Open Release Page" hands the https release page to the browser. The alerts open without blocking.

#include "platform/updates/UpdateChecker.h"
#include "platform/workspace/DesktopOpener.h"

#include <QPointer>
#include <QWidget>

namespace parlane {

class UpdateAlerts final : public platform::UpdateUserDriver {
public:
    // `webAddresses` opens the release page; `parent` (may be null) is the window the alerts belong to.
    explicit UpdateAlerts(platform::WebAddressOpener& webAddresses, QWidget* parent = nullptr)
        : webAddresses_(webAddresses), parent_(parent)
    {
    }

    void showUpToDate(const std::string& currentVersion) override;
    void showUpdateFound(const platform::UpdateOffer& offer) override;
    void showFailure(const std::string& reason) override;

private:
    platform::WebAddressOpener& webAddresses_;
    QPointer<QWidget> parent_;
};

} // namespace parlane
