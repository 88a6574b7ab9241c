/*
 * Named factories for each LlamaError kind: each formats the description from the case and its
 * values, then fills only that case's fields, leaving the others zero or empty so operator==
 * compares errors field by field.
 */
#include "polish/LlamaError.h"

#include <fmt/format.h>

namespace parlane {

LlamaError LlamaError::modelLoadFailed(std::string fileName)
{
    LlamaError error(Kind::modelLoadFailed, fmt::format("modelLoadFailed(\"{}\")", fileName));
    // The name is moved only after fmt::format has already copied it into the description.
    error.fileName_ = std::move(fileName);
    return error;
}

LlamaError LlamaError::promptTooLong(int tokens, int context)
{
    LlamaError error(Kind::promptTooLong, fmt::format("promptTooLong(tokens: {}, context: {})", tokens, context));
    error.tokens_ = tokens;
    error.context_ = context;
    return error;
}

LlamaError LlamaError::decodeFailed(int32_t code)
{
    LlamaError error(Kind::decodeFailed, fmt::format("decodeFailed({})", code));
    error.code_ = code;
    return error;
}

LlamaError LlamaError::contextFailed()
{
    return LlamaError(Kind::contextFailed, "contextFailed");
}

} // namespace parlane
