/*
 * Holds the Behaviors screen's state and applies its switches without any widgets. Each switch's
 * value is read from the preferences record held by SettingsViewModel, or from the login item.
 * Each write is saved at once and announced through `changed`. The constructor forwards record
 * changes from the store and from the settings view model to that same signal. `loadState` must
 * run before the switches show stored values, and it starts the permission reads. Those reads
 * finish asynchronously, and only the latest microphone answer is kept.
 */
#include "studio/screens/BehaviorsScreenModel.h"

#include "app/BehaviorSettings.h"
#include "app/LaunchAtLogin.h"
#include "app/SettingsLinks.h"
#include "model/UserPreferences.h"
#include "platform/keys/KeyEventPoster.h"
#include "platform/store/ModelContext.h"
#include "platform/store/StoreError.h"

namespace parlane {

PermissionReads PermissionReads::system(Permissions& permissions, platform::KeyEventPoster& keys,
                                        platform::SystemSettings& settings)
{
    // The lambdas capture the three objects by reference, so each call reads them live; the caller
    // keeps them alive for as long as the model uses these reads.
    return {[&permissions] { return permissions.microphoneAccess(); }, [&keys] { return keys.isTrusted(); },
            [&settings] { return parlane::openMicrophoneSettings(settings); }};
}

BehaviorsScreenModel::BehaviorsScreenModel(platform::ModelContext& context, BehaviorSettings& behaviors,
                                           platform::LoginItem loginItem, PermissionReads reads,
                                           platform::TaskScope* appTasks, QObject* parent)
    : QObject(parent), context_(context), behaviors_(behaviors), loginItem_(std::move(loginItem)),
      reads_(std::move(reads)), settings_(SettingsServices{}), appTasks_(appTasks)
{
    // A change to the stored preferences made elsewhere redraws the screen, because every getter
    // reads the record afresh.
    context_.observe<UserPreferences>(this, [this] { emit changed(); });
    connect(&settings_, &SettingsViewModel::preferencesChanged, this, &BehaviorsScreenModel::changed);
}

BehaviorsScreenModel::~BehaviorsScreenModel()
{
    // Ends the lifetime so a microphone read still awaiting an answer sees its guard fail and does
    // not touch the destroyed model.
    lifetime_.end();
}

const std::vector<BehaviorGroup>& BehaviorsScreenModel::groups()
{
    static const std::vector<BehaviorGroup> all{BehaviorGroup::dictation, BehaviorGroup::output,
                                                BehaviorGroup::system};
    return all;
}

std::string BehaviorsScreenModel::groupCountText()
{
    // Three groups give "3 GROUPS".
    return std::to_string(groups().size()) + " GROUPS";
}

std::string BehaviorsScreenModel::metaText(BehaviorGroup group)
{
    // The count comes from the group's behavior list, so a group with four behaviors reads "4
    // settings".
    return std::to_string(behaviors(group).size()) + " settings";
}

const char* BehaviorsScreenModel::crumb()
{
    return "Defaults for every dictation";
}

std::optional<std::string> BehaviorsScreenModel::note(BehaviorGroup group)
{
    switch (group) {
    case BehaviorGroup::dictation:
        return "Verbatim skips polishing entirely, whatever these say \u2014 it's the null Style.";
    case BehaviorGroup::output:
        return "Turning off \"Keep the original transcript\" applies to new recordings only. Originals already "
               "stored stay exactly where they are.";
    case BehaviorGroup::system:
        break;
    }
    // Reached only for System, which has no note.
    return std::nullopt;
}

std::string BehaviorsScreenModel::closingNote() const
{
    if (!behaviors_.desktopShowsTray())
        return "These are the defaults for every dictation.";
    return "These are the defaults for every dictation. Anything here can be overridden for a single take from the "
           "tray.";
}

std::optional<std::string> BehaviorsScreenModel::detail(const Behavior& behavior) const
{
    const auto* preference = std::get_if<Behavior::Preference>(&behavior.store);
    // Only the "Show in tray" preference gets the replacement line, and only when the desktop has
    // no tray; every other switch keeps its own detail.
    if (preference && preference->property == showInMenuBarProperty() && !behaviors_.desktopShowsTray())
        return "This desktop shows no tray, so the mic has nowhere to appear";
    return behavior.detail;
}

bool BehaviorsScreenModel::value(const Behavior& behavior) const
{
    if (const auto* preference = std::get_if<Behavior::Preference>(&behavior.store)) {
        const auto& row = settings_.preferences();
        // Before `loadState` has loaded a record, the switch shows the shipped default.
        return row ? preference->property.read(*row) : preference->defaultValue;
    }
    // Anything that is not a preference is the login switch, whose status is cached by `loadState`
    // and `setValue`.
    return launchAtLogin_;
}

bool BehaviorsScreenModel::requirementsMet(const std::vector<Behavior::Requirement>& requirements) const
{
    const auto& row = settings_.preferences();
    // With no record, nothing can be checked, so every switch stays usable.
    if (!row)
        return true;
    for (const auto& requirement : requirements)
        if (!requirement.preference.read(*row))
            return false;
    return true;
}

void BehaviorsScreenModel::setValue(const Behavior& behavior, bool value)
{
    if (const auto* preference = std::get_if<Behavior::Preference>(&behavior.store)) {
        setPreference(value, preference->property, behavior.requirements);
        return;
    }
    // Keeps the status that `setLaunchAtLogin` reports, so a registration that fails leaves the
    // switch showing the real state.
    launchAtLogin_ = setLaunchAtLogin(value, loginItem_);
    emit changed();
}

void BehaviorsScreenModel::setPreference(bool value, const PreferenceProperty& property,
                                         const std::vector<Behavior::Requirement>& requirements)
{
    // Turning a switch off is always allowed; only turning one on checks the requirements.
    if (value && !requirementsMet(requirements)) {
        // The switch reads the stored value again.
        emit changed();
        return;
    }
    if (const auto& row = settings_.preferences())
        property.write(*row, value);
    // Forwarded even without a record, so the menu-bar item follows the switch before any record
    // exists.
    if (property == showInMenuBarProperty())
        behaviors_.setShowsMenuBarItem(value);
    save();
    emit changed();
}

void BehaviorsScreenModel::resetToDefaults()
{
    // Runs in screen order, so a default switched on early can meet the requirement of a later
    // switch. A default that is on but whose requirement is still off in the record is left
    // unchanged.
    for (const BehaviorGroup group : groups())
        for (const Behavior& behavior : behaviors(group)) {
            if (const auto* preference = std::get_if<Behavior::Preference>(&behavior.store))
                setPreference(preference->defaultValue, preference->property, behavior.requirements);
            else
                launchAtLogin_ = setLaunchAtLogin(false, loginItem_);
        }
    emit changed();
}

void BehaviorsScreenModel::loadState()
{
    // Must come before reading the switches, which fall back to defaults while there is no record.
    settings_.loadOrCreate(context_);
    launchAtLogin_ = loginItem_.isEnabled();
    // Announces the loaded values before the permission reads, whose answers may arrive later.
    emit changed();
    startPermissionsRead();
}

void BehaviorsScreenModel::startPermissionsRead()
{
    // The task is owned by `tasks_` and also handed to `appTasks_` when one was given.
    platform::keepIn(appTasks_, tasks_.start([this](std::stop_token) { return refreshPermissions(); }));
}

QCoro::Task<void> BehaviorsScreenModel::refreshPermissions()
{
    // With no accessibility read configured, the permission counts as granted, so no banner
    // appears.
    const bool trusted = reads_.accessibility ? reads_.accessibility() : true;
    if (trusted != hasAccessibilityPermission_) {
        hasAccessibilityPermission_ = trusted;
        emit changed();
    }
    if (!reads_.microphone)
        co_return;
    // Numbers this read; if a newer read starts while this one awaits, the number no longer
    // matches and this answer is dropped.
    const int read = ++microphoneRead_;
    const auto guard = lifetime_.guard();
    // Calls a copy of the function, so the awaited call does not depend on `reads_` inside the
    // model.
    const auto microphone = reads_.microphone;
    const MicrophonePermission::Access access = co_await microphone();
    // Stops if the model was destroyed during the await, or if a newer read has started since.
    if (!guard || read != microphoneRead_)
        co_return;
    // Undetermined counts as usable: only a refusal shows the banner.
    const bool usable = access != MicrophonePermission::Access::denied;
    if (usable != hasMicrophonePermission_) {
        hasMicrophonePermission_ = usable;
        emit changed();
    }
}

void BehaviorsScreenModel::selectGroup(BehaviorGroup group)
{
    // Picking the group already shown emits nothing.
    if (group == group_)
        return;
    group_ = group;
    emit changed();
    emit groupChanged(group);
}

void BehaviorsScreenModel::askToReset()
{
    isConfirmingReset_ = true;
    emit changed();
}

void BehaviorsScreenModel::cancelReset()
{
    isConfirmingReset_ = false;
    emit changed();
}

void BehaviorsScreenModel::confirmReset()
{
    // Cleared before the reset, so the `changed` emitted at the reset's end also closes the
    // question.
    isConfirmingReset_ = false;
    resetToDefaults();
}

void BehaviorsScreenModel::save()
{
    // A failed save keeps the change in the context; no message.
    try {
        // Only StoreError is caught; the value stays written in the record in memory, and the next
        // successful save stores it.
        context_.save();
    } catch (const platform::StoreError&) {
    }
}

} // namespace parlane
