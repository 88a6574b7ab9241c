/*
 * Opens a GGUF file or buffer for its metadata only and checks the tokenizer vocabulary in one
 * pass: token texts must be distinct, and the scores and token-type arrays, when present, must
 * match the token count, with each type inside llama.cpp's range. Both entry points open a
 * context, hand it to vocabularyFault and free it through GgufPtr.
 */
#include "polish/GgufVocabularyCheck.h"

#include <gguf.h>
#include <llama.h>

#include <fmt/format.h>

#include <memory>
#include <string_view>
#include <unordered_set>

namespace parlane {
namespace {

struct GgufDeleter {
    void operator()(gguf_context* context) const { gguf_free(context); }
};
using GgufPtr = std::unique_ptr<gguf_context, GgufDeleter>;

// An array of `type` under `key` with `count` elements, when `key` is there.
std::optional<std::string> arrayFault(const gguf_context* gguf, const char* key, gguf_type type, size_t count)
{
    // A missing key is no fault, so a file without scores or token types passes this check.
    const int64_t id = gguf_find_key(gguf, key);
    if (id < 0)
        return std::nullopt;
    if (gguf_get_kv_type(gguf, id) != GGUF_TYPE_ARRAY || gguf_get_arr_type(gguf, id) != type)
        return fmt::format("{} is not an array of {}", key, gguf_type_name(type));
    // For example, 32000 tokens with 31999 scores gives "tokenizer.ggml.scores has 31999 entries
    // for 32000 tokens".
    if (gguf_get_arr_n(gguf, id) != count)
        return fmt::format("{} has {} entries for {} tokens", key, gguf_get_arr_n(gguf, id), count);
    return std::nullopt;
}

std::optional<std::string> vocabularyFault(const gguf_context* gguf)
{
    const int64_t tokensId = gguf_find_key(gguf, "tokenizer.ggml.tokens");
    if (tokensId < 0)
        return std::nullopt;
    if (gguf_get_kv_type(gguf, tokensId) != GGUF_TYPE_ARRAY || gguf_get_arr_type(gguf, tokensId) != GGUF_TYPE_STRING)
        return "tokenizer.ggml.tokens is not an array of strings";
    const size_t count = gguf_get_arr_n(gguf, tokensId);
    // The views point into the context's own strings, so they stay valid only while the context
    // lives; a null text counts as empty, so two null texts repeat.
    std::unordered_set<std::string_view> seen;
    seen.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        const char* text = gguf_get_arr_str(gguf, tokensId, i);
        if (!seen.insert(text ? std::string_view(text) : std::string_view()).second)
            return fmt::format("token {} repeats the text of an earlier token", i);
    }
    if (auto fault = arrayFault(gguf, "tokenizer.ggml.scores", GGUF_TYPE_FLOAT32, count))
        return fault;
    if (auto fault = arrayFault(gguf, "tokenizer.ggml.token_type", GGUF_TYPE_INT32, count))
        return fault;
    // arrayFault has already confirmed an int32 array of exactly count entries, so reading count
    // values here stays in bounds.
    if (const int64_t typesId = gguf_find_key(gguf, "tokenizer.ggml.token_type"); typesId >= 0) {
        const auto* types = static_cast<const int32_t*>(gguf_get_arr_data(gguf, typesId));
        for (size_t i = 0; i < count; ++i)
            if (types[i] < LLAMA_TOKEN_TYPE_UNDEFINED || types[i] > LLAMA_TOKEN_TYPE_BYTE)
                return fmt::format("token {} has the unknown type {}", i, types[i]);
    }
    return std::nullopt;
}

} // namespace

std::optional<std::string> ggufVocabularyFault(const std::filesystem::path& file)
{
    // no_alloc set to true reads the key-value metadata without loading tensor data.
    GgufPtr gguf(gguf_init_from_file(file.c_str(), gguf_init_params{true, nullptr}));
    if (!gguf)
        return "not a readable GGUF file";
    return vocabularyFault(gguf.get());
}

std::optional<std::string> ggufVocabularyFault(std::span<const std::byte> bytes)
{
    GgufPtr gguf(gguf_init_from_buffer(bytes.data(), bytes.size(), gguf_init_params{true, nullptr}));
    if (!gguf)
        return "not a readable GGUF file";
    return vocabularyFault(gguf.get());
}

} // namespace parlane
