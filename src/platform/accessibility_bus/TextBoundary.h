#pragma once
// Which item of a text assistive technology asks for, by which of AT-SPI's boundaries (TextAtOffset.h answers it).

namespace parlane::platform {

enum class TextItem { before, at, after };

// AT-SPI's text boundaries, by its numbers, and the paragraph its granularities ask for besides.
enum class TextBoundary {
    character = 0,
    wordStart = 1,
    wordEnd = 2,
    sentenceStart = 3,
    sentenceEnd = 4,
    lineStart = 5,
    lineEnd = 6,
    paragraph = 7,
};

} // namespace parlane::platform
