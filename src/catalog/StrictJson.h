#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace parlane::strict_json {

// A document that does not have the exact shape expected; the whole
// document is then refused.
struct DecodeError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Keys are matched exactly; unknown keys are ignored; an optional key may be
// absent or null; a required one may be neither; every value must have the
// expected JSON type.
const nlohmann::json& object(const nlohmann::json& value, const char* what);
const nlohmann::json& required(const nlohmann::json& object, const char* key);
const nlohmann::json* optional(const nlohmann::json& object, const char* key);

std::string string(const nlohmann::json& object, const char* key);
std::optional<std::string> optionalString(const nlohmann::json& object, const char* key);
bool boolean(const nlohmann::json& object, const char* key);
// An integer that fits a signed 64-bit value; fractions and larger numbers fail.
std::int64_t int64(const nlohmann::json& object, const char* key);
std::vector<std::string> stringArray(const nlohmann::json& object, const char* key);
const nlohmann::json& array(const nlohmann::json& object, const char* key);

} // namespace parlane::strict_json
