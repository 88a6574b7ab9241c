/*
 * Reads values out of parsed JSON and throws a DecodeError, naming the key and what was expected,
 * when a value lacks the expected type. The typed readers first go through required or optional,
 * which treat a null value like an absent key, and then check the JSON type before converting.
 * stringArray builds on array, which is itself a required lookup plus a type check.
 */
#include "catalog/StrictJson.h"

#include <limits>

namespace parlane::strict_json {
namespace {

// For key size and expected "a string", the message reads "size": expected a string, with the key
// in double quotes.
[[noreturn]] void fail(const char* key, const char* expected)
{
    throw DecodeError(std::string("\"") + key + "\": expected " + expected);
}

} // namespace

const nlohmann::json& object(const nlohmann::json& value, const char* what)
{
    if (!value.is_object()) {
        fail(what, "an object");
    }
    return value;
}

const nlohmann::json& required(const nlohmann::json& object, const char* key)
{
    const auto* value = optional(object, key);
    if (value == nullptr) {
        fail(key, "a value");
    }
    return *value;
}

const nlohmann::json* optional(const nlohmann::json& object, const char* key)
{
    const auto found = object.find(key);
    // A key that is present but null counts as absent, so required refuses it and optionalString
    // returns nullopt.
    if (found == object.end() || found->is_null()) {
        return nullptr;
    }
    return &*found;
}

std::string string(const nlohmann::json& object, const char* key)
{
    const auto& value = required(object, key);
    if (!value.is_string()) {
        fail(key, "a string");
    }
    return value.get<std::string>();
}

std::optional<std::string> optionalString(const nlohmann::json& object, const char* key)
{
    const auto* value = optional(object, key);
    if (value == nullptr) {
        return std::nullopt;
    }
    if (!value->is_string()) {
        fail(key, "a string");
    }
    return value->get<std::string>();
}

bool boolean(const nlohmann::json& object, const char* key)
{
    const auto& value = required(object, key);
    if (!value.is_boolean()) {
        fail(key, "a boolean");
    }
    return value.get<bool>();
}

std::int64_t int64(const nlohmann::json& object, const char* key)
{
    const auto& value = required(object, key);
    // The parser keeps negative integers signed, so a value such as -5 is returned here unchanged.
    if (value.is_number_integer() && !value.is_number_unsigned()) {
        return value.get<std::int64_t>();
    }
    // The parser keeps non-negative integers unsigned; numbers beyond 64 bits
    // arrive as floating point and are refused with the fractions.
    if (value.is_number_unsigned() &&
        value.get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return static_cast<std::int64_t>(value.get<std::uint64_t>());
    }
    // Reached for fractions, non-numbers and unsigned values above 9223372036854775807; fail never
    // returns, so no value follows.
    fail(key, "a signed 64-bit integer");
}

std::vector<std::string> stringArray(const nlohmann::json& object, const char* key)
{
    std::vector<std::string> out;
    // The first element that is not a string refuses the whole array; an empty array yields an
    // empty vector.
    for (const auto& item : array(object, key)) {
        if (!item.is_string()) {
            fail(key, "an array of strings");
        }
        out.push_back(item.get<std::string>());
    }
    return out;
}

const nlohmann::json& array(const nlohmann::json& object, const char* key)
{
    const auto& value = required(object, key);
    if (!value.is_array()) {
        fail(key, "an array");
    }
    return value;
}

} // namespace parlane::strict_json
