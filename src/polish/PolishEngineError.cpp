/*
 * Turns a polish engine failure into the text shown to the user, once, at construction.
 * unavailable shows its payload as is, modelMissing quotes the model name, and the two failure
 * kinds hide their detail behind fixed texts.
 */
#include "polish/PolishEngineError.h"

namespace parlane {

namespace {

std::string describe(PolishEngineError::Kind kind, const std::string& payload)
{
    switch (kind) {
    case PolishEngineError::Kind::unavailable: return payload;
    case PolishEngineError::Kind::modelMissing:
        return "The polish model \u201C" + payload + "\u201D isn't installed. Download it on the Models screen.";
    case PolishEngineError::Kind::loadFailed:
        return "The polish model couldn't be loaded. Check it on the Models screen.";
    case PolishEngineError::Kind::inferenceFailed:
        return "The polish engine stopped before it answered. Check it on the Models screen.";
    }
    return payload;
}

} // namespace

// describe reads the members rather than the moved-from argument; this works because kind_ and
// payload_ are declared before description_ and so are initialized first.
PolishEngineError::PolishEngineError(Kind kind, std::string payload)
    : kind_(kind), payload_(std::move(payload)), description_(describe(kind_, payload_))
{
}

} // namespace parlane
