#pragma once
// Strict readers and writers shared by the JSON forms of the speaker records: every key is
// required with its type, floats read back exactly, dates are nanosecond ISO-8601 UTC text.
#include "platform/base/Uuid.h"
#include "speech/diarization/speakers/RawEmbedding.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace murmurik::SpeakerJson {

using Json = nlohmann::ordered_json;

nlohmann::ordered_json encodeFloats(const std::vector<float>& values);
std::string encodeDate(SpeakerTimePoint time);

void requireObject(const Json& json, const char* type);
std::string text(const Json& json, const char* key);
float number(const Json& json, const char* key);
std::int64_t integer(const Json& json, const char* key);
bool boolean(const Json& json, const char* key);
std::vector<float> floats(const Json& json, const char* key);
SpeakerTimePoint date(const Json& json, const char* key);
parlane::platform::Uuid uuid(const Json& json, const char* key);
const Json& array(const Json& json, const char* key);

} // namespace murmurik::SpeakerJson
