#include "model/DictationSession.h"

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

const platform::Entity& DictationSession::entity()
{
    static const platform::Entity entity =
        platform::EntityBuilder<DictationSession>(
            "DictationSession", [] { return std::shared_ptr<DictationSession>(new DictationSession); })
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
