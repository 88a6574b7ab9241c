#pragma once
// The Behaviors screen's state and operations, without a display: the chosen group, the reset question, the
// login item's status and the two permission flags; the switches' shown values, the requirement test, writes
// to the preferences record (saved at once, a failed save dropped) and the reset to shipped defaults. The
// record is read afresh at every question, so a change made elsewhere shows while the screen is up.
// Main thread only.

#include "app/BehaviorSettings.h"
#include "app/SettingsViewModel.h"
#include "dictation/Permissions.h"
#include "platform/async/Lifetime.h"
#include "platform/async/TaskScope.h"
#include "platform/login_item/LoginItem.h"
#include "studio/screens/Behavior.h"

#include <QObject>
#include <QCoro/QCoroTask>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace parlane {

namespace platform {
class KeyEventPoster;
class ModelContext;
class SystemSettings;
} // namespace platform

// How the screen reads the two permissions, and the way it offers to mend the microphone's.
struct PermissionReads {
    std::function<QCoro::Task<MicrophonePermission::Access>()> microphone;
    // Whether synthetic paste works.
    std::function<bool()> accessibility;
    // Starts the desktop's sound settings; false when it has none.
    std::function<bool()> openMicrophoneSettings;

    // The application's microphone check, the X server's XTEST through `keys`, and the desktop's `settings`; all
    // three outlive what uses them.
    static PermissionReads system(Permissions& permissions, platform::KeyEventPoster& keys,
                                  platform::SystemSettings& settings);
};

class BehaviorsScreenModel : public QObject {
    Q_OBJECT
public:
    // Keeps `behaviors`, which outlives it: the menu-bar switch writes through to it. "Launch at login" is
    // `loginItem`. The permission reads are kept by `appTasks` too, when given.
    BehaviorsScreenModel(platform::ModelContext& context, BehaviorSettings& behaviors, platform::LoginItem loginItem,
                         PermissionReads reads, platform::TaskScope* appTasks = nullptr, QObject* parent = nullptr);
    ~BehaviorsScreenModel() override;

    SettingsViewModel& settings() { return settings_; }
    BehaviorGroup group() const { return group_; }
    bool isConfirmingReset() const { return isConfirmingReset_; }
    bool launchAtLogin() const { return launchAtLogin_; }
    bool hasAccessibilityPermission() const { return hasAccessibilityPermission_; }
    bool hasMicrophonePermission() const { return hasMicrophonePermission_; }
    // Starts the desktop's sound settings; false when it has none.
    bool openMicrophoneSettings() const { return reads_.openMicrophoneSettings && reads_.openMicrophoneSettings(); }

    static const std::vector<BehaviorGroup>& groups();
    // "3 GROUPS"
    static std::string groupCountText();
    // "4 settings"
    static std::string metaText(BehaviorGroup group);
    static const char* crumb();
    // The note under a group's box; none for System.
    static std::optional<std::string> note(BehaviorGroup group);
    // The note that closes the pane; it points to the tray only where the desktop shows one.
    std::string closingNote() const;
    // The line under a switch. The tray switch's says so where the desktop shows no tray to put the mic in.
    std::optional<std::string> detail(const Behavior& behavior) const;

    // What the switch shows: the record's value (the shipped default without a record), or the login item.
    bool value(const Behavior& behavior) const;
    // False at the first requirement whose property is off in the record; met while there is no record.
    bool requirementsMet(const std::vector<Behavior::Requirement>& requirements) const;
    bool isUsable(const Behavior& behavior) const { return requirementsMet(behavior.requirements); }

    // A switch was flipped: the preference is set, or the login item (un)registered and its status kept.
    void setValue(const Behavior& behavior, bool value);
    // Turning on with an unmet requirement does nothing. Otherwise writes the record (when there is one),
    // follows "Show in tray" with the menu-bar item (also without a record), and saves.
    void setPreference(bool value, const PreferenceProperty& property,
                       const std::vector<Behavior::Requirement>& requirements);
    // Every switch back to how it shipped, in screen order; the login item is removed.
    void resetToDefaults();

    // Loads (or makes) the record, reads the login item and both permissions.
    void loadState();
    // Reads both permissions again; the microphone's answer may come later.
    QCoro::Task<void> refreshPermissions();
    // The same read, started and kept by the model (ended when it goes).
    void startPermissionsRead();

    void selectGroup(BehaviorGroup group);
    void askToReset();
    void cancelReset();
    // The question's "Reset".
    void confirmReset();

signals:
    // Any state above changed, or the record did.
    void changed();
    void groupChanged(parlane::BehaviorGroup group);

private:
    void save();

    platform::ModelContext& context_;
    BehaviorSettings& behaviors_;
    platform::LoginItem loginItem_;
    PermissionReads reads_;
    SettingsViewModel settings_;
    BehaviorGroup group_ = BehaviorGroup::dictation;
    bool isConfirmingReset_ = false;
    bool launchAtLogin_ = false;
    bool hasAccessibilityPermission_ = true;
    bool hasMicrophonePermission_ = true;
    // Only the latest microphone read is applied.
    int microphoneRead_ = 0;
    platform::TaskScope tasks_;
    platform::TaskScope* appTasks_;
    platform::Lifetime lifetime_;
};

} // namespace parlane
