#include "catalog/LicenseRef.h"

#include "catalog/StrictJson.h"

namespace parlane {

LicenseRef LicenseRef::decode(const nlohmann::json& value)
{
    namespace sj = strict_json;
    const auto& object = sj::object(value, "license");
    return {sj::string(object, "spdxID"), sj::string(object, "name"), sj::string(object, "url"),
            sj::string(object, "textFile")};
}

nlohmann::ordered_json LicenseRef::toJson() const
{
    auto out = nlohmann::ordered_json::object();
    out["spdxID"] = spdxID;
    out["name"] = name;
    out["url"] = url;
    out["textFile"] = textFile;
    return out;
}

} // namespace parlane
