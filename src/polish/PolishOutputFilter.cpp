/*
 * Every piece loses its invisible characters first. Until the head passes, pieces pile up and
 * nothing is emitted; after that, the filter releases the head without any preamble line, and
 * later pieces go straight through.
 */
#include "polish/PolishOutputFilter.h"

#include "platform/language/UnicodeText.h"
#include "polish/PolishTextCleaners.h"

#include <utility>

namespace parlane {

namespace {
constexpr std::size_t headLimit = 80;
}

std::string PolishOutputFilter::feed(std::string piece)
{
    std::string cleaned = stripInvisibleCharacters(std::move(piece));
    if (headPassed_)
        return cleaned;
    headBuffer_ += cleaned;
    // The piece that completes a line or reaches 80 characters releases the head, and that piece
    // is part of what it releases.
    if (findLineBreak(headBuffer_) == std::string::npos && platform::unicode::graphemeCount(headBuffer_) < headLimit)
        return {};
    return finish();
}

std::string PolishOutputFilter::finish()
{
    if (headPassed_)
        return {};
    headPassed_ = true;
    // Only the first call releases anything; every later call returns empty.
    return dropPreambleLine(std::exchange(headBuffer_, {}));
}

} // namespace parlane
