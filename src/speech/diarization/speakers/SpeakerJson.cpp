/*
 * Implements the strict field readers and their writers. Each reader looks up the key, checks its
 * JSON type and throws SpeakerDecodingError naming that key. The writers turn floats and dates
 * into forms these readers accept back.
 */
#include "speech/diarization/speakers/SpeakerJson.h"

#include "platform/base/Iso8601.h"
#include "speech/diarization/speakers/Speaker.h"

#include <cmath>
#include <limits>

namespace murmurik::SpeakerJson {

namespace {

const Json& member(const Json& json, const char* key)
{
    // A missing key throws instead of yielding a null value.
    auto found = json.find(key);
    if (found == json.end())
        throw SpeakerDecodingError(std::string("Missing key \"") + key + "\"");
    return *found;
}

[[noreturn]] void wrongType(const char* key, const char* expected)
{
    throw SpeakerDecodingError(std::string("Key \"") + key + "\" is not " + expected);
}

float toFloat(const Json& value, const char* key)
{
    if (!value.is_number())
        wrongType(key, "a number");
    // Integers are accepted as well, because is_number covers every numeric kind, so 3 reads as
    // 3.0f.
    const double number = value.get<double>();
    // A finite value beyond float's range does not fit the field.
    if (std::fabs(number) > double(std::numeric_limits<float>::max()))
        wrongType(key, "a 32-bit float");
    return float(number);
}

} // namespace

Json encodeFloats(const std::vector<float>& values)
{
    Json array = Json::array();
    for (float v : values)
        array.push_back(double(v)); // widening is exact; the shortest double text reads back to it
    return array;
}

std::string encodeDate(SpeakerTimePoint time)
{
    return parlane::platform::formatIso8601Nanoseconds(time);
}

void requireObject(const Json& json, const char* type)
{
    if (!json.is_object())
        throw SpeakerDecodingError(std::string(type) + " is not a JSON object");
}

std::string text(const Json& json, const char* key)
{
    const auto& value = member(json, key);
    if (!value.is_string())
        wrongType(key, "a string");
    return value.get<std::string>();
}

float number(const Json& json, const char* key)
{
    return toFloat(member(json, key), key);
}

std::int64_t integer(const Json& json, const char* key)
{
    const auto& value = member(json, key);
    // nlohmann stores non-negative integers as unsigned, so those are range-checked first:
    // 9223372036854775808 exceeds INT64_MAX and is rejected.
    if (value.is_number_unsigned()) {
        if (value.get<std::uint64_t>() > std::uint64_t(std::numeric_limits<std::int64_t>::max()))
            wrongType(key, "a 64-bit integer");
        return std::int64_t(value.get<std::uint64_t>());
    }
    // A fractional value such as 2.5 fails here, as does any value that is not a number.
    if (!value.is_number_integer())
        wrongType(key, "an integer");
    return value.get<std::int64_t>();
}

bool boolean(const Json& json, const char* key)
{
    const auto& value = member(json, key);
    if (!value.is_boolean())
        wrongType(key, "a Boolean");
    return value.get<bool>();
}

std::vector<float> floats(const Json& json, const char* key)
{
    const auto& value = array(json, key);
    std::vector<float> result;
    result.reserve(value.size());
    // Every element must be a number within float range, and an error names the array's key.
    for (const auto& element : value)
        result.push_back(toFloat(element, key));
    return result;
}

SpeakerTimePoint date(const Json& json, const char* key)
{
    // The value must first pass text's string check, then parseIso8601 must accept it.
    auto parsed = parlane::platform::parseIso8601(text(json, key));
    if (!parsed)
        wrongType(key, "an ISO-8601 date");
    return *parsed;
}

parlane::platform::Uuid uuid(const Json& json, const char* key)
{
    // Same pattern: the value must be a string, then Uuid::fromString must succeed.
    auto parsed = parlane::platform::Uuid::fromString(text(json, key));
    if (!parsed)
        wrongType(key, "a UUID");
    return *parsed;
}

// The result is a reference into json, so it is valid only while json lives.
const Json& array(const Json& json, const char* key)
{
    const auto& value = member(json, key);
    if (!value.is_array())
        wrongType(key, "an array");
    return value;
}

} // namespace murmurik::SpeakerJson
