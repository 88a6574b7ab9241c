#pragma once
// The user's settings; the store is meant to hold exactly one. Optional fields are absent in records
// made before they existed, and every reader gives absence one meaning.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "model/PolishProvider.h"
#include "model/STTProvider.h"
#include "model/StyleID.h"
#include "platform/base/LocalDay.h"
#include "platform/base/Uuid.h"
#include "platform/store/Entity.h"
#include "platform/store/PersistentModel.h"

namespace parlane {

class UserPreferences : public platform::PersistentModel {
public:
    // A new record with the values a first launch starts from.
    UserPreferences();

    static const platform::Entity& entity();

    // Derived values; an absent field reads as its default.
    // "apple" exactly gives apple; any other text, or none, local.
    STTProvider sttProviderChoice() const;
    PolishProvider polishProviderChoice() const;
    // The stored default Style (even an empty text), else the default Style's id.
    StyleID defaultStyleID() const;
    std::optional<StyleID> currentStyleID() const;
    std::unordered_set<StyleID> deletedStyleIDs() const;
    bool polishesAutomatically() const { return polishEnabled_ && autoStartPolish_; }

    // Switches with their defaults; a write stores the value explicitly.
    bool autoPasteOrDefault() const { return autoPaste_.value_or(true); }
    void setAutoPasteOrDefault(bool value) { setAutoPaste(value); }
    bool trimSilenceOrDefault() const { return trimSilence_.value_or(true); }
    void setTrimSilenceOrDefault(bool value) { setTrimSilence(value); }
    bool stopOnSilenceOrDefault() const { return stopOnSilence_.value_or(false); }
    void setStopOnSilenceOrDefault(bool value) { setStopOnSilence(value); }
    bool alwaysCopyToClipboardOrDefault() const { return alwaysCopyToClipboard_.value_or(true); }
    void setAlwaysCopyToClipboardOrDefault(bool value) { setAlwaysCopyToClipboard(value); }
    bool keepOriginalTranscriptOrDefault() const { return keepOriginalTranscript_.value_or(true); }
    void setKeepOriginalTranscriptOrDefault(bool value) { setKeepOriginalTranscript(value); }
    bool showInMenuBarOrDefault() const { return showInMenuBar_.value_or(true); }
    void setShowInMenuBarOrDefault(bool value) { setShowInMenuBar(value); }
    bool playSoundOrDefault() const { return playSound_.value_or(false); }
    void setPlaySoundOrDefault(bool value) { setPlaySound(value); }
    bool hasSeenStyleCoachMarkOrDefault() const { return hasSeenStyleCoachMark_.value_or(false); }

    // Hides a shipped Style: appended once; Verbatim is never hidden. Does not save.
    void markStyleDeleted(const StyleID& id);
    // Moves the current Style to the next id of the list (wrapping) and gives
    // it, or the default Style's id when there is no current one. Does not save.
    StyleID cycleCurrentStyle(const std::vector<StyleID>& ids);

    const std::string& selectedSTTModelID() const { return selectedSTTModelID_; }
    void setSelectedSTTModelID(std::string value) { write(selectedSTTModelID_, std::move(value)); }
    const std::optional<std::string>& selectedPolishModelID() const { return selectedPolishModelID_; }
    void setSelectedPolishModelID(std::optional<std::string> value) { write(selectedPolishModelID_, std::move(value)); }
    bool polishEnabled() const { return polishEnabled_; }
    void setPolishEnabled(bool value) { write(polishEnabled_, value); }
    bool autoStartPolish() const { return autoStartPolish_; }
    void setAutoStartPolish(bool value) { write(autoStartPolish_, value); }
    const std::string& defaultLanguage() const { return defaultLanguage_; }
    void setDefaultLanguage(std::string value) { write(defaultLanguage_, std::move(value)); }
    bool onboardingCompleted() const { return onboardingCompleted_; }
    void setOnboardingCompleted(bool value) { write(onboardingCompleted_, value); }
    const std::optional<bool>& autoPaste() const { return autoPaste_; }
    void setAutoPaste(std::optional<bool> value) { write(autoPaste_, std::move(value)); }
    const std::optional<std::string>& sttProvider() const { return sttProvider_; }
    void setSttProvider(std::optional<std::string> value) { write(sttProvider_, std::move(value)); }
    const std::optional<std::string>& polishProvider() const { return polishProvider_; }
    void setPolishProvider(std::optional<std::string> value) { write(polishProvider_, std::move(value)); }
    const std::optional<std::string>& defaultStyle() const { return defaultStyle_; }
    void setDefaultStyle(std::optional<std::string> value) { write(defaultStyle_, std::move(value)); }
    const std::optional<std::string>& currentStyle() const { return currentStyle_; }
    void setCurrentStyle(std::optional<std::string> value) { write(currentStyle_, std::move(value)); }
    const std::optional<std::vector<std::string>>& deletedStyles() const { return deletedStyles_; }
    void setDeletedStyles(std::optional<std::vector<std::string>> value) { write(deletedStyles_, std::move(value)); }
    const std::optional<bool>& hasSeenStyleCoachMark() const { return hasSeenStyleCoachMark_; }
    void setHasSeenStyleCoachMark(std::optional<bool> value) { write(hasSeenStyleCoachMark_, std::move(value)); }
    const std::optional<bool>& trimSilence() const { return trimSilence_; }
    void setTrimSilence(std::optional<bool> value) { write(trimSilence_, std::move(value)); }
    const std::optional<bool>& stopOnSilence() const { return stopOnSilence_; }
    void setStopOnSilence(std::optional<bool> value) { write(stopOnSilence_, std::move(value)); }
    const std::optional<bool>& alwaysCopyToClipboard() const { return alwaysCopyToClipboard_; }
    void setAlwaysCopyToClipboard(std::optional<bool> value) { write(alwaysCopyToClipboard_, std::move(value)); }
    const std::optional<bool>& keepOriginalTranscript() const { return keepOriginalTranscript_; }
    void setKeepOriginalTranscript(std::optional<bool> value) { write(keepOriginalTranscript_, std::move(value)); }
    const std::optional<bool>& showInMenuBar() const { return showInMenuBar_; }
    void setShowInMenuBar(std::optional<bool> value) { write(showInMenuBar_, std::move(value)); }
    const std::optional<bool>& playSound() const { return playSound_; }
    void setPlaySound(std::optional<bool> value) { write(playSound_, std::move(value)); }

private:
    struct Blank {};
    explicit UserPreferences(Blank) {} // blank, as the store loads a row

    std::string selectedSTTModelID_;
    std::optional<std::string> selectedPolishModelID_;
    bool polishEnabled_{};
    bool autoStartPolish_{};
    std::string defaultLanguage_;
    bool onboardingCompleted_{};
    std::optional<bool> autoPaste_;
    std::optional<std::string> sttProvider_;
    std::optional<std::string> polishProvider_;
    std::optional<std::string> defaultStyle_;
    std::optional<std::string> currentStyle_;
    std::optional<std::vector<std::string>> deletedStyles_;
    std::optional<bool> hasSeenStyleCoachMark_;
    std::optional<bool> trimSilence_;
    std::optional<bool> stopOnSilence_;
    std::optional<bool> alwaysCopyToClipboard_;
    std::optional<bool> keepOriginalTranscript_;
    std::optional<bool> showInMenuBar_;
    std::optional<bool> playSound_;
};

} // namespace parlane
