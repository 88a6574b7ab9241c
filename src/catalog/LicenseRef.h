#pragma once

#include <nlohmann/json_fwd.hpp>

#include <string>

namespace parlane {

// The licence a model or library is used under.
struct LicenseRef {
    std::string spdxID;
    std::string name;
    std::string url;
    // Resource name of the licence text, without the ".txt" type.
    std::string textFile;

    // Throws strict_json::DecodeError when a key is missing or mistyped.
    static LicenseRef decode(const nlohmann::json& value);
    nlohmann::ordered_json toJson() const;

    // The warranty disclaimer for the licence, chosen by the exact (case-sensitive) SPDX id.
    std::string disclaimer() const;

    friend bool operator==(const LicenseRef&, const LicenseRef&) = default;
};

} // namespace parlane
