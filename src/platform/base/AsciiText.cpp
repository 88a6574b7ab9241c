#include "platform/base/AsciiText.h"

namespace parlane::platform {

std::string asciiLowercased(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

} // namespace parlane::platform
