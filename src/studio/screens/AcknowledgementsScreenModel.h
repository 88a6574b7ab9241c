#pragma once
// The Acknowledgements screen's state and operations, without a display: the credits loaded when the screen
// shows (only while it has none), the chosen entry, what the list and the pane show of an entry, and the
// Source and License buttons. It reads the application's resources only; nothing here follows the store.

#include "platform/async/Lifetime.h"
#include "platform/workspace/DesktopOpener.h"
#include "studio/screens/License.h"

#include <QObject>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace parlane {

class AcknowledgementsScreenModel : public QObject {
    Q_OBJECT
public:
    using Loader = std::function<std::vector<Acknowledgement>()>;

    // The credits from `loader`, the licence texts from `cache`; links open through `webAddresses`.
    AcknowledgementsScreenModel(platform::WebAddressOpener& webAddresses, Loader loader, LicenseText::Cache& cache,
                                QObject* parent = nullptr);

    // State.
    const std::vector<Acknowledgement>& entries() const { return entries_; }
    const std::optional<std::string>& selectedID() const { return selectedID_; }

    // The first entry with the chosen id; else the first entry; none without entries.
    const Acknowledgement* selectedEntry() const;
    bool isSelected(const Acknowledgement& entry) const;
    std::vector<Acknowledgement> entries(Acknowledgement::Kind kind) const;

    // Runs each time the screen shows: loads while there are no entries, then chooses the first one while
    // nothing is chosen.
    void appear();
    // Chooses an entry; choosing the chosen one changes nothing.
    void select(const std::string& id);

    // Hands the chosen entry's source or licence address to the browser (http and https only); false when the
    // address is refused. One that no program could open, now or once the program has answered, becomes the
    // unopened address.
    bool openSource();
    bool openLicense();
    // The address of the last link that could not be opened, until the notice saying so is dismissed.
    const std::optional<std::string>& unopenedAddress() const { return unopenedAddress_; }
    void dismissUnopenedAddress();

    // What the screen shows.
    std::string countText() const;
    static std::string sectionTitle(Acknowledgement::Kind kind);
    static std::string meta(const Acknowledgement& entry);
    static std::vector<std::string> crumb(const Acknowledgement& entry);
    static std::vector<std::pair<std::string, std::string>> stats(const Acknowledgement& entry);
    // The licence text, asked of the cache at every call.
    std::optional<std::string> licenseText(const Acknowledgement& entry) const;
    // Shown in place of a licence text that is missing.
    static std::string missingTextNotice(const LicenseRef& license);

signals:
    void changed();

private:
    platform::WebAddressOpener& webAddresses_;
    Loader loader_;
    LicenseText::Cache& cache_;
    std::vector<Acknowledgement> entries_;
    std::optional<std::string> selectedID_;
    std::optional<std::string> unopenedAddress_;
    // A late answer from the program that took an address finds the model gone.
    platform::Lifetime lifetime_;

    bool open(const std::string& address);
};

} // namespace parlane
