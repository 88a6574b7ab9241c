// The speech vocabulary file's JSON; text that is no JSON throws the parser's error, which the loader reports.
#include "speech/recognizer/AsrModels.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    try {
        (void)murmurik::AsrModels::parseVocabulary(std::string_view(reinterpret_cast<const char*>(data), size));
    } catch (const nlohmann::json::exception&) {
    }
    return 0;
}
