#pragma once

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>

namespace parlane {

// Who made a work, where it comes from, and whether we ship it changed.
struct Attribution {
    std::string creator;
    std::optional<std::string> creatorURL;
    std::string source;
    std::string sourceURL;
    std::string copyright;
    bool modified = false;
    // Further terms; the last line of the required notice.
    std::optional<std::string> extraTerms;

    // Throws strict_json::DecodeError when a key is missing or mistyped.
    static Attribution decode(const nlohmann::json& value);
    nlohmann::ordered_json toJson() const;

    friend bool operator==(const Attribution&, const Attribution&) = default;
};

} // namespace parlane
