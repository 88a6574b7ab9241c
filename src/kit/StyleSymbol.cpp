/*
 * Maps five known style ids to symbol names by exact comparison; any other id, the empty one
 * included, gets the paragraph sign.
 */
#include "kit/StyleSymbol.h"

namespace parlane {

std::string styleSymbolName(std::string_view styleID)
{
    if (styleID == "magic")
        return "wand.and.sparkles";
    if (styleID == "verbatim")
        return "text.quote";
    if (styleID == "plain")
        return "text.alignleft";
    if (styleID == "email")
        return "envelope";
    if (styleID == "message")
        return "bubble.left";
    return "paragraphsign";
}

} // namespace parlane
