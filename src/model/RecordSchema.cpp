/*
 * Builds the store schema from the entity descriptions of the five record types.
 */
#include "model/RecordSchema.h"

#include "model/CustomStyle.h"
#include "model/DictationSession.h"
#include "model/UsageDay.h"
#include "model/UserPreferences.h"
#include "model/WordReplacement.h"

namespace parlane {

platform::Schema recordSchema()
{
    platform::Schema schema;
    schema.version = 1;
    // This list's order is the schema order; each entry points at a type's entity description.
    schema.entities = {&DictationSession::entity(), &UserPreferences::entity(), &WordReplacement::entity(),
                       &CustomStyle::entity(), &UsageDay::entity()};
    return schema;
}

} // namespace parlane
