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
    // An ordered_json object keeps keys in insertion order, so output lists them in the same order
    // decode reads them.
    auto out = nlohmann::ordered_json::object();
    out["spdxID"] = spdxID;
    out["name"] = name;
    out["url"] = url;
    out["textFile"] = textFile;
    return out;
}

std::string LicenseRef::disclaimer() const
{
    if (spdxID == "CC-BY-4.0") {
        return "Unless otherwise separately undertaken by the Licensor, to the extent possible, the Licensor offers "
               "the Licensed Material as-is and as-available, and makes no representations or warranties of any kind "
               "concerning the Licensed Material, whether express, implied, statutory, or other. See Section 5 of the "
               "license text below for the full disclaimer of warranties and limitation of liability.";
    }
    if (spdxID == "Apache-2.0") {
        return "Unless required by applicable law or agreed to in writing, this work is distributed on an \"AS IS\" "
               "BASIS, WITHOUT WARRANTIES OR CONDITIONS OF ANY KIND, either express or implied. See Sections 7 and 8 "
               "of the license text below.";
    }
    if (spdxID == "MIT") {
        return "This work is provided \"as is\", without warranty of any kind, express or implied. See the license "
               "text below.";
    }
    // Any other id, including one that differs from those above only in case, gets this generic
    // pointer.
    return "See the license text below for the disclaimer of warranties.";
}

} // namespace parlane
