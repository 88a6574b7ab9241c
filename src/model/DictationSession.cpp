/*
 * Keeps one take's polished and final texts, and the fallback state of its polish, up to date.
 * recordPolish writes a new result and then, through recordAttempt, the fallback fields.
 * recordRepolish picks either that full write or a narrower update that touches only the fallback
 * reason and detail. applyDictionary rewrites the final text through DictionaryReplacer.
 * fallbackReason and styleDisplayName turn optional stored strings into display values, so they
 * work on older records where those fields are absent.
 */
#include "model/DictationSession.h"

#include "model/DictionaryReplacer.h"
#include "platform/language/UnicodeText.h"

namespace parlane {

DictationSession::DictationSession(platform::Uuid id, platform::TimePoint createdAt, double duration,
                                   std::optional<std::filesystem::path> audioFileURL, std::string rawTranscript,
                                   std::string polishedText, std::string editedText, std::string sttModelID,
                                   std::optional<std::string> polishModelID, std::string language,
                                   std::vector<std::string> tags, bool isFavorite)
    : id_(id), createdAt_(createdAt), duration_(duration), audioFileURL_(std::move(audioFileURL)),
      rawTranscript_(std::move(rawTranscript)), polishedText_(std::move(polishedText)),
      editedText_(std::move(editedText)), sttModelID_(std::move(sttModelID)), polishModelID_(std::move(polishModelID)),
      language_(std::move(language)), tags_(std::move(tags)), isFavorite_(isFavorite)
{
}

void DictationSession::recordPolish(const PolishOutcome& outcome, std::optional<std::string> polishModelID,
                                    const std::optional<Style>& style)
{
    // Trimming comes first, so output made only of whitespace counts as blank and leaves every
    // field, the fallback flags included, as it was.
    const std::string text(platform::unicode::trimWhitespaceAndNewlines(outcome.text));
    if (text.empty())
        return;
    // Both texts get the same value, so a hand edit of the final text is replaced. A later
    // applyDictionary then sees the two texts as equal and updates both.
    setPolishedText(text);
    setEditedText(text);
    setPolishModelID(std::move(polishModelID));
    // Without a Style, the earlier styleID and styleName stay as they were.
    if (style) {
        setStyleID(style->id.rawValue);
        setStyleName(style->displayName);
    }
    recordAttempt(outcome);
}

void DictationSession::recordRepolish(const PolishOutcome& outcome, std::optional<std::string> polishModelID,
                                      const std::optional<Style>& style)
{
    // A full write happens when the attempt did not fall back, or when there is no earlier polish
    // to keep. For example, a fallback on a take whose polishedText is empty still stores the
    // fallback text and sets the flag.
    if (!outcome.didFallBack || polishedText_.empty()) {
        recordPolish(outcome, std::move(polishModelID), style);
        return;
    }
    // A blank fallback text changes nothing, the same rule recordPolish applies.
    if (platform::unicode::trimWhitespaceAndNewlines(outcome.text).empty())
        return;
    // The take still shows its earlier polish, so it keeps that polish's fallback flag: marking it fallen back
    // would have History call the polished text a corrected transcript.
    setPolishFallbackReason(outcome.reason ? std::optional<std::string>(toRaw(*outcome.reason)) : std::nullopt);
    // polishDidFallBack, the polish engine and the Style fields are left untouched on this path.
    setPolishFallbackDetail(outcome.detail);
}

void DictationSession::recordAttempt(const PolishOutcome& outcome)
{
    // The flag becomes present even when false, unlike records that never reached this method.
    setPolishDidFallBack(outcome.didFallBack);
    setPolishFallbackReason(outcome.reason ? std::optional<std::string>(toRaw(*outcome.reason)) : std::nullopt);
    setPolishFallbackDetail(outcome.detail);
}

void DictationSession::applyDictionary(const std::vector<std::shared_ptr<WordReplacement>>& entries, bool recordHits)
{
    // The true argument selects the after-polishing phase. Only entries whose applyBeforePolishing
    // is explicitly false take part, because apply treats an absent value as before polishing.
    DictionaryResult result = DictionaryReplacer::apply(entries, editedText_, true);
    // With no hits, neither text nor any entry statistic is written.
    if (result.hits.empty())
        return;
    // The comparison runs before the final text is replaced. If both read "teh cat", both become
    // "the cat". If the user had changed the final text to "teh dog", only the final text changes.
    if (polishedText_ == editedText_)
        setPolishedText(result.text);
    setEditedText(std::move(result.text));
    // The hits are stamped with the current time. Entries with no hit are not touched.
    if (recordHits)
        DictionaryReplacer::recordHits(result.hits, entries, std::chrono::system_clock::now());
}

std::optional<PolishFallbackReason> DictationSession::fallbackReason() const
{
    // An absent value, or a string that is not one of the raw values, gives no reason.
    return polishFallbackReason_ ? fromRaw<PolishFallbackReason>(*polishFallbackReason_) : std::nullopt;
}

std::string DictationSession::styleDisplayName() const
{
    // The order is: the stored name when it is non-empty, then the current name of a shipped Style
    // with the stored id, then Verbatim's name when the polish was skipped. A custom id with an
    // empty stored name falls through to the later cases.
    if (styleName_ && !styleName_->empty())
        return *styleName_;
    if (styleID_)
        if (auto style = Style::builtIn(StyleID(*styleID_)))
            return style->displayName;
    if (polishSkipped_.value_or(false))
        return Style::verbatim().displayName;
    // The placeholder shown when nothing names a Style.
    return "\u2014";
}

const platform::Entity& DictationSession::entity()
{
    // Built once, on the first call. createdAt is the only field given an index.
    static const platform::Entity entity =
        platform::EntityBuilder<DictationSession>("DictationSession",
                                                  [] {
                                                      return std::shared_ptr<DictationSession>(new DictationSession);
                                                  })
            .field("id", &DictationSession::id_)
            .field("createdAt", &DictationSession::createdAt_)
            .index("createdAt")
            .field("duration", &DictationSession::duration_)
            .field("audioFileURL", &DictationSession::audioFileURL_)
            .field("rawTranscript", &DictationSession::rawTranscript_)
            .field("polishedText", &DictationSession::polishedText_)
            .field("editedText", &DictationSession::editedText_)
            .field("sttModelID", &DictationSession::sttModelID_)
            .field("polishModelID", &DictationSession::polishModelID_)
            .field("language", &DictationSession::language_)
            .field("tags", &DictationSession::tags_)
            .field("isFavorite", &DictationSession::isFavorite_)
            .field("polishSkipped", &DictationSession::polishSkipped_)
            .field("polishDidFallBack", &DictationSession::polishDidFallBack_)
            .field("polishFallbackReason", &DictationSession::polishFallbackReason_)
            .field("polishFallbackDetail", &DictationSession::polishFallbackDetail_)
            .field("styleID", &DictationSession::styleID_)
            .field("styleName", &DictationSession::styleName_)
            .build();
    return entity;
}

} // namespace parlane
