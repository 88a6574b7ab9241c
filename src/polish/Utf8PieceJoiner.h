#pragma once

#include <string>
#include <string_view>

namespace parlane {

// Joins the byte pieces of generated tokens into text that only ever holds whole UTF-8 characters: a token
// that ends inside a character yields "" and the character comes out whole with the token that completes it.
class Utf8PieceJoiner {
public:
    // Appends the token's bytes and returns the complete characters now available (possibly empty).
    std::string append(std::string_view bytes);
    // Returns whatever is held, invalid sequences replaced by U+FFFD, and empties the joiner.
    std::string flush();
    bool empty() const { return partial_.empty(); }

private:
    std::string partial_;
};

// `bytes` with every invalid UTF-8 sequence replaced by U+FFFD.
std::string replaceInvalidUtf8(std::string_view bytes);

} // namespace parlane
