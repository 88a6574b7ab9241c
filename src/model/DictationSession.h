#pragma once
// One take in the history: the transcript as spoken, the text delivered, the engines, the Style and,
// when a polish fell back, why. Optional fields are absent in records made before they existed.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "model/PolishFallbackReason.h"
#include "model/PolishOutcome.h"
#include "model/Style.h"
#include "model/WordReplacement.h"
#include "platform/base/LocalDay.h"
#include "platform/base/Uuid.h"
#include "platform/store/Entity.h"
#include "platform/store/PersistentModel.h"

namespace parlane {

class DictationSession : public platform::PersistentModel {
public:
    // Fields 13 to 18 start absent; the take pipeline sets them before inserting the record.
    DictationSession(platform::Uuid id, platform::TimePoint createdAt, double duration,
                     std::optional<std::filesystem::path> audioFileURL, std::string rawTranscript,
                     std::string polishedText, std::string editedText, std::string sttModelID,
                     std::optional<std::string> polishModelID, std::string language, std::vector<std::string> tags,
                     bool isFavorite);

    static const platform::Entity& entity();

    // Writes the result of a polish attempt (trimmed) as the take's polished and final text with its
    // engine, Style and fallback fields. A blank text changes nothing at all. Does not save.
    void recordPolish(const PolishOutcome& outcome, std::optional<std::string> polishModelID,
                      const std::optional<Style>& style);
    // The same for a re-polish of a stored take, except that a fallback leaves a polished text the take already
    // holds, with its engine, Style and fallback flag, and records only why the attempt fell back and the detail.
    void recordRepolish(const PolishOutcome& outcome, std::optional<std::string> polishModelID,
                        const std::optional<Style>& style);
    // Runs the after-polishing dictionary pass over the final text; the polished text follows when it
    // was the final text. With `recordHits` the entries' statistics are updated. Does not save.
    void applyDictionary(const std::vector<std::shared_ptr<WordReplacement>>& entries, bool recordHits);
    // The stored reason when it is exactly one of the raw values.
    std::optional<PolishFallbackReason> fallbackReason() const;
    // The Style name the history shows.
    std::string styleDisplayName() const;

    const platform::Uuid& id() const { return id_; }
    void setId(platform::Uuid value) { write(id_, std::move(value)); }
    const platform::TimePoint& createdAt() const { return createdAt_; }
    void setCreatedAt(platform::TimePoint value) { write(createdAt_, std::move(value)); }
    double duration() const { return duration_; }
    void setDuration(double value) { write(duration_, value); }
    const std::optional<std::filesystem::path>& audioFileURL() const { return audioFileURL_; }
    void setAudioFileURL(std::optional<std::filesystem::path> value) { write(audioFileURL_, std::move(value)); }
    const std::string& rawTranscript() const { return rawTranscript_; }
    void setRawTranscript(std::string value) { write(rawTranscript_, std::move(value)); }
    const std::string& polishedText() const { return polishedText_; }
    void setPolishedText(std::string value) { write(polishedText_, std::move(value)); }
    const std::string& editedText() const { return editedText_; }
    void setEditedText(std::string value) { write(editedText_, std::move(value)); }
    const std::string& sttModelID() const { return sttModelID_; }
    void setSttModelID(std::string value) { write(sttModelID_, std::move(value)); }
    const std::optional<std::string>& polishModelID() const { return polishModelID_; }
    void setPolishModelID(std::optional<std::string> value) { write(polishModelID_, std::move(value)); }
    const std::string& language() const { return language_; }
    void setLanguage(std::string value) { write(language_, std::move(value)); }
    const std::vector<std::string>& tags() const { return tags_; }
    void setTags(std::vector<std::string> value) { write(tags_, std::move(value)); }
    bool isFavorite() const { return isFavorite_; }
    void setIsFavorite(bool value) { write(isFavorite_, value); }
    const std::optional<bool>& polishSkipped() const { return polishSkipped_; }
    void setPolishSkipped(std::optional<bool> value) { write(polishSkipped_, std::move(value)); }
    const std::optional<bool>& polishDidFallBack() const { return polishDidFallBack_; }
    void setPolishDidFallBack(std::optional<bool> value) { write(polishDidFallBack_, std::move(value)); }
    const std::optional<std::string>& polishFallbackReason() const { return polishFallbackReason_; }
    void setPolishFallbackReason(std::optional<std::string> value) { write(polishFallbackReason_, std::move(value)); }
    const std::optional<std::string>& polishFallbackDetail() const { return polishFallbackDetail_; }
    void setPolishFallbackDetail(std::optional<std::string> value) { write(polishFallbackDetail_, std::move(value)); }
    const std::optional<std::string>& styleID() const { return styleID_; }
    void setStyleID(std::optional<std::string> value) { write(styleID_, std::move(value)); }
    const std::optional<std::string>& styleName() const { return styleName_; }
    void setStyleName(std::optional<std::string> value) { write(styleName_, std::move(value)); }

private:
    DictationSession() = default; // blank, as the store loads a row
    // The fallback flag, reason and detail of the latest attempt.
    void recordAttempt(const PolishOutcome& outcome);

    platform::Uuid id_;
    platform::TimePoint createdAt_;
    double duration_{};
    std::optional<std::filesystem::path> audioFileURL_;
    std::string rawTranscript_;
    std::string polishedText_;
    std::string editedText_;
    std::string sttModelID_;
    std::optional<std::string> polishModelID_;
    std::string language_;
    std::vector<std::string> tags_;
    bool isFavorite_{};
    std::optional<bool> polishSkipped_;
    std::optional<bool> polishDidFallBack_;
    std::optional<std::string> polishFallbackReason_;
    std::optional<std::string> polishFallbackDetail_;
    std::optional<std::string> styleID_;
    std::optional<std::string> styleName_;
};

} // namespace parlane
