/*
 * Holds the Acknowledgements screen's state with no widgets: appear() fills the entries once from
 * the loader and picks the first, and select() changes the chosen id; each of them emits
 * changed(). The chosen entry is looked up by id at every read and falls back to the first entry,
 * so an id that matches nothing still yields an entry. Links go through the web address opener.
 * Its late failure callback records the unopened address only while the model's lifetime guard
 * still holds. The text helpers are pure functions of an entry, except the licence text, which is
 * read from the cache.
 */
#include "studio/screens/AcknowledgementsScreenModel.h"

#include <algorithm>

namespace parlane {

AcknowledgementsScreenModel::AcknowledgementsScreenModel(platform::WebAddressOpener& webAddresses, Loader loader,
                                                         LicenseText::Cache& cache, QObject* parent)
    : QObject(parent), webAddresses_(webAddresses), loader_(std::move(loader)), cache_(cache)
{
}

const Acknowledgement* AcknowledgementsScreenModel::selectedEntry() const
{
    if (entries_.empty())
        return nullptr;
    if (selectedID_) {
        // Matches on the id member by projection; with duplicate ids the first one wins.
        const auto found = std::ranges::find(entries_, *selectedID_, &Acknowledgement::id);
        if (found != entries_.end())
            return &*found;
    }
    // With no id yet, or an id that matches nothing, the first entry stands in rather than none.
    return &entries_.front();
}

bool AcknowledgementsScreenModel::isSelected(const Acknowledgement& entry) const
{
    const Acknowledgement* chosen = selectedEntry();
    // Compares ids, not addresses, so a copy returned by entries(kind) still counts as chosen.
    return chosen && chosen->id == entry.id;
}

std::vector<Acknowledgement> AcknowledgementsScreenModel::entries(Acknowledgement::Kind kind) const
{
    std::vector<Acknowledgement> out;
    // Copies in load order, so each section keeps the loader's order.
    std::ranges::copy_if(entries_, std::back_inserter(out), [kind](const auto& e) { return e.kind == kind; });
    return out;
}

void AcknowledgementsScreenModel::appear()
{
    bool changes = false;
    // Loads only while empty: a loader that returns nothing is called again at the next appear.
    if (entries_.empty()) {
        entries_ = loader_();
        changes = !entries_.empty();
    }
    // Runs after loading so the first showing picks the first entry; an id already chosen is kept
    // across showings.
    if (!selectedID_ && !entries_.empty()) {
        selectedID_ = entries_.front().id;
        changes = true;
    }
    // One changed() covers both the load and the first pick; nothing is emitted when neither
    // happened.
    if (changes)
        emit changed();
}

void AcknowledgementsScreenModel::select(const std::string& id)
{
    // An unset optional never equals a string, so the first select always stores the id and emits.
    if (selectedID_ == id)
        return;
    selectedID_ = id;
    emit changed();
}

bool AcknowledgementsScreenModel::openSource()
{
    const Acknowledgement* entry = selectedEntry();
    // With no entries this short-circuits to false and opens nothing.
    return entry && open(entry->attribution.sourceURL);
}

bool AcknowledgementsScreenModel::openLicense()
{
    const Acknowledgement* entry = selectedEntry();
    return entry && open(entry->license.url);
}

bool AcknowledgementsScreenModel::open(const std::string& address)
{
    // The guard is captured so a callback that runs later can check the model still exists before
    // touching it; the address is copied because the referenced string may be gone by then.
    const auto unopened = [this, guard = lifetime_.guard(), address] {
        if (!guard)
            return;
        unopenedAddress_ = address;
        emit changed();
    };
    return webAddresses_.open(address, unopened);
}

void AcknowledgementsScreenModel::dismissUnopenedAddress()
{
    // Emits only when there was an address to dismiss.
    if (!unopenedAddress_)
        return;
    unopenedAddress_.reset();
    emit changed();
}

std::string AcknowledgementsScreenModel::countText() const
{
    // Counts entries of both kinds, e.g. 3 models and 5 libraries give "8 TOTAL".
    return std::to_string(entries_.size()) + " TOTAL";
}

std::string AcknowledgementsScreenModel::sectionTitle(Acknowledgement::Kind kind)
{
    // Any kind other than model is titled Libraries.
    return kind == Acknowledgement::Kind::model ? "Models" : "Libraries";
}

std::string AcknowledgementsScreenModel::meta(const Acknowledgement& entry)
{
    return entry.license.spdxID + " · " + entry.attribution.creator;
}

std::vector<std::string> AcknowledgementsScreenModel::crumb(const Acknowledgement& entry)
{
    return {sectionTitle(entry.kind), entry.license.spdxID, entry.attribution.modified ? "Modified" : "Unmodified"};
}

std::vector<std::pair<std::string, std::string>> AcknowledgementsScreenModel::stats(const Acknowledgement& entry)
{
    return {{"LICENSE", entry.license.spdxID},
            {"CREATOR", entry.attribution.creator},
            {"SOURCE", entry.attribution.source}};
}

std::optional<std::string> AcknowledgementsScreenModel::licenseText(const Acknowledgement& entry) const
{
    return cache_.text(entry.license.textFile);
}

std::string AcknowledgementsScreenModel::missingTextNotice(const LicenseRef& license)
{
    return "The bundled copy of the " + license.name + " is missing from this build. Read it at " + license.url + ".";
}

} // namespace parlane
