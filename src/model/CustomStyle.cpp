#include "model/CustomStyle.h"

namespace parlane {

CustomStyle::CustomStyle(std::string id, std::string name, platform::TimePoint createdAt)
    : id_(std::move(id)), name_(std::move(name)), createdAt_(createdAt)
{
}

const platform::Entity& CustomStyle::entity()
{
    static const platform::Entity entity =
        platform::EntityBuilder<CustomStyle>(
            "CustomStyle", [] { return std::shared_ptr<CustomStyle>(new CustomStyle); })
            .field("id", &CustomStyle::id_)
            .field("name", &CustomStyle::name_)
            .field("summary", &CustomStyle::summary_)
            .field("instructions", &CustomStyle::instructions_)
            .field("forkedFrom", &CustomStyle::forkedFrom_)
            .field("allowancesRaw", &CustomStyle::allowancesRaw_)
            .field("normalizeBeforePolish", &CustomStyle::normalizeBeforePolish_)
            .field("engineRaw", &CustomStyle::engineRaw_)
            .field("createdAt", &CustomStyle::createdAt_)
            .field("sampleTranscript", &CustomStyle::sampleTranscript_)
            .build();
    return entity;
}

} // namespace parlane
