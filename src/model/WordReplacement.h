#pragma once
// One entry of the user's dictionary: what the recognizer hears and what to write instead, three
// switches and the matcher's statistics. Optional fields are absent in entries made before they existed.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/LocalDay.h"
#include "platform/base/Uuid.h"
#include "platform/store/Entity.h"
#include "platform/store/PersistentModel.h"

namespace parlane {

class WordReplacement : public platform::PersistentModel {
public:
    // A new entry: a new id, made now, no hits yet.
    WordReplacement(std::string originalWord, std::string replacementWord, bool wholeWordsOnly, bool caseSensitive,
                    bool applyBeforePolishing);

    static const platform::Entity& entity();

    // The heard text without white space and line ends at either end: what the matcher looks for.
    std::string trimmedOriginalWord() const;
    // Whether `text` names the same heard word: exact when both `caseSensitive` and this entry's
    // switch are on, otherwise ignoring case (no locale). Blank texts never match.
    bool hasSameSource(std::string_view text, bool caseSensitive) const;

    const platform::Uuid& id() const { return id_; }
    void setId(platform::Uuid value) { write(id_, std::move(value)); }
    const std::string& originalWord() const { return originalWord_; }
    void setOriginalWord(std::string value) { write(originalWord_, std::move(value)); }
    const std::string& replacementWord() const { return replacementWord_; }
    void setReplacementWord(std::string value) { write(replacementWord_, std::move(value)); }
    const platform::TimePoint& createdAt() const { return createdAt_; }
    void setCreatedAt(platform::TimePoint value) { write(createdAt_, std::move(value)); }
    const std::optional<bool>& wholeWordsOnly() const { return wholeWordsOnly_; }
    void setWholeWordsOnly(std::optional<bool> value) { write(wholeWordsOnly_, std::move(value)); }
    const std::optional<bool>& caseSensitive() const { return caseSensitive_; }
    void setCaseSensitive(std::optional<bool> value) { write(caseSensitive_, std::move(value)); }
    const std::optional<bool>& applyBeforePolishing() const { return applyBeforePolishing_; }
    void setApplyBeforePolishing(std::optional<bool> value) { write(applyBeforePolishing_, std::move(value)); }
    const std::optional<std::int64_t>& hitCount() const { return hitCount_; }
    void setHitCount(std::optional<std::int64_t> value) { write(hitCount_, std::move(value)); }
    const std::optional<platform::TimePoint>& lastMatchedAt() const { return lastMatchedAt_; }
    void setLastMatchedAt(std::optional<platform::TimePoint> value) { write(lastMatchedAt_, std::move(value)); }

private:
    WordReplacement() = default; // blank, as the store loads a row

    platform::Uuid id_;
    std::string originalWord_;
    std::string replacementWord_;
    platform::TimePoint createdAt_;
    std::optional<bool> wholeWordsOnly_;
    std::optional<bool> caseSensitive_;
    std::optional<bool> applyBeforePolishing_;
    std::optional<std::int64_t> hitCount_;
    std::optional<platform::TimePoint> lastMatchedAt_;
};

} // namespace parlane
