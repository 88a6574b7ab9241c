/*
 * Says where each behaviour switch reads and writes its value, through member-function pointers
 * into UserPreferences, and lists each group's behaviours in screen order. behaviors() builds a
 * new list at every call. The polishing and tray properties come from their own functions, so
 * other code can compare a behaviour's property against them with ==.
 */
#include "studio/screens/Behavior.h"

#include "model/UserPreferences.h"

namespace parlane {

bool PreferenceProperty::read(const UserPreferences& preferences) const
{
    // Calls the stored getter on the given record; a default-constructed property holds null
    // pointers and must not be read or written.
    return (preferences.*get)();
}

void PreferenceProperty::write(UserPreferences& preferences, bool value) const
{
    (preferences.*set)(value);
}

PreferenceProperty polishEnabledProperty()
{
    return {&UserPreferences::polishEnabled, &UserPreferences::setPolishEnabled};
}

PreferenceProperty showInMenuBarProperty()
{
    return {&UserPreferences::showInMenuBarOrDefault, &UserPreferences::setShowInMenuBarOrDefault};
}

std::vector<Behavior> behaviors(BehaviorGroup group)
{
    using P = UserPreferences;
    // Shorthand for a preference-backed store made from a getter, a setter and the shipped
    // default.
    const auto preference = [](bool (P::*get)() const, void (P::*set)(bool), bool defaultValue) {
        return Behavior::Store(Behavior::Preference{{get, set}, defaultValue});
    };
    switch (group) {
    case BehaviorGroup::dictation:
        // Only Auto polish carries a requirement here: it is usable only while polishing is
        // enabled.
        return {
            {"Enable polishing", "Refine grammar and style automatically",
             Behavior::Store(Behavior::Preference{polishEnabledProperty(), true}),
             {}},
            {"Auto polish", "Start the moment you stop speaking",
             preference(&P::autoStartPolish, &P::setAutoStartPolish, true),
             {{polishEnabledProperty()}}},
            {"Trim silence", "Drop leading and trailing dead air before transcribing",
             preference(&P::trimSilenceOrDefault, &P::setTrimSilenceOrDefault, true),
             {}},
            {"Stop on silence", "End the recording after 2s of quiet",
             preference(&P::stopOnSilenceOrDefault, &P::setStopOnSilenceOrDefault, false),
             {}},
        };
    case BehaviorGroup::output:
        return {
            {"Paste after polishing", "Insert into the app you came from",
             preference(&P::autoPasteOrDefault, &P::setAutoPasteOrDefault, true),
             {}},
            {"Always copy to clipboard", "Even when pasting worked",
             preference(&P::alwaysCopyToClipboardOrDefault, &P::setAlwaysCopyToClipboardOrDefault, true),
             {}},
            {"Keep the original transcript", "Store what you actually said alongside the polish",
             preference(&P::keepOriginalTranscriptOrDefault, &P::setKeepOriginalTranscriptOrDefault, true),
             {}},
        };
    case BehaviorGroup::system:
        return {
            {"Launch at login", std::nullopt, Behavior::Store(Behavior::LaunchAtLogin{}), {}},
            {"Show in tray", "A small mic you can click instead of using the shortcut",
             Behavior::Store(Behavior::Preference{showInMenuBarProperty(), true}),
             {}},
            {"Play a sound", "Short tick when recording starts and stops",
             preference(&P::playSoundOrDefault, &P::setPlaySoundOrDefault, false),
             {}},
        };
    }
    // Reached only with a value outside the three enumerators, which yields an empty list.
    return {};
}

} // namespace parlane
