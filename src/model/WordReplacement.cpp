#include "model/WordReplacement.h"

namespace parlane {

WordReplacement::WordReplacement(std::string originalWord, std::string replacementWord, bool wholeWordsOnly,
                                 bool caseSensitive, bool applyBeforePolishing)
    : id_(platform::Uuid::random()), originalWord_(std::move(originalWord)),
      replacementWord_(std::move(replacementWord)), createdAt_(std::chrono::system_clock::now()),
      wholeWordsOnly_(wholeWordsOnly), caseSensitive_(caseSensitive), applyBeforePolishing_(applyBeforePolishing),
      hitCount_(0)
{
}

const platform::Entity& WordReplacement::entity()
{
    static const platform::Entity entity =
        platform::EntityBuilder<WordReplacement>(
            "WordReplacement", [] { return std::shared_ptr<WordReplacement>(new WordReplacement); })
            .field("id", &WordReplacement::id_)
            .field("originalWord", &WordReplacement::originalWord_)
            .field("replacementWord", &WordReplacement::replacementWord_)
            .field("createdAt", &WordReplacement::createdAt_)
            .field("wholeWordsOnly", &WordReplacement::wholeWordsOnly_)
            .field("caseSensitive", &WordReplacement::caseSensitive_)
            .field("applyBeforePolishing", &WordReplacement::applyBeforePolishing_)
            .field("hitCount", &WordReplacement::hitCount_)
            .field("lastMatchedAt", &WordReplacement::lastMatchedAt_)
            .build();
    return entity;
}

} // namespace parlane
