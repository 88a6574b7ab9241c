/*
 * Converts an Attribution to and from JSON using the same key names in both directions. decode
 * reads every field through the strict helpers, so a missing or mistyped required key throws.
 * toJson writes the keys in a fixed order and leaves out the optional fields that are unset.
 */
#include "catalog/Attribution.h"

#include "catalog/StrictJson.h"

namespace parlane {

Attribution Attribution::decode(const nlohmann::json& value)
{
    namespace sj = strict_json;
    const auto& object = sj::object(value, "attribution");
    Attribution out;
    out.creator = sj::string(object, "creator");
    out.creatorURL = sj::optionalString(object, "creatorURL");
    out.source = sj::string(object, "source");
    out.sourceURL = sj::string(object, "sourceURL");
    out.copyright = sj::string(object, "copyright");
    out.modified = sj::boolean(object, "modified");
    out.extraTerms = sj::optionalString(object, "extraTerms");
    return out;
}

nlohmann::ordered_json Attribution::toJson() const
{
    auto out = nlohmann::ordered_json::object();
    out["creator"] = creator;
    // An unset optional is left out entirely rather than written as null.
    if (creatorURL) {
        out["creatorURL"] = *creatorURL;
    }
    out["source"] = source;
    out["sourceURL"] = sourceURL;
    out["copyright"] = copyright;
    out["modified"] = modified;
    if (extraTerms) {
        out["extraTerms"] = *extraTerms;
    }
    return out;
}

} // namespace parlane
