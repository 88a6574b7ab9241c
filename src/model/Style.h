#pragma once

#include "model/PolishExample.h"
#include "model/PromptProfile.h"
#include "model/StyleAllowance.h"
#include "model/StyleEngine.h"
#include "model/StyleID.h"
#include "model/StyleOrigin.h"

#include <optional>
#include <string>
#include <vector>

namespace parlane {

// One writing style as the rest of the system sees it. A Style without a
// prompt profile (only Verbatim) is never polished.
struct Style {
    StyleID id;
    std::string displayName;
    // The one-line description shown under the name.
    std::string intent;
    std::optional<PromptProfile> promptProfile;
    StyleOrigin origin = StyleOrigin::custom;
    // A transcript and its polished form that present the Style.
    std::optional<PolishExample> sample;
    bool normalizesBeforePolish = false;
    // Absent: the app's engine serves the Style.
    std::optional<StyleEngine> engine;

    bool allows(StyleAllowance allowance) const { return promptProfile && promptProfile->allows(allowance); }

    friend bool operator==(const Style&, const Style&) = default;

    // The five shipped Styles; built once, never changed.
    static const Style& verbatim();
    static const Style& magic();
    static const Style& message();
    static const Style& plain();
    static const Style& email();

    // Magic, Message, Note, Email: the base of the roster.
    static const std::vector<Style>& polishable();
    // The polishable Styles with Verbatim last; the list lookup searches.
    static const std::vector<Style>& builtIns();
    // Used wherever no other choice exists: a copy of Magic.
    static const Style& defaultStyle();

    // The shipped Style with exactly this id (Verbatim included), or none.
    static std::optional<Style> builtIn(const StyleID& id);
};

// The id that follows the current one (or, without a current id, the
// fallback) in the list, wrapping after the last; the first id when the
// sought one is not listed. An empty list leaves the current id unchanged.
std::optional<StyleID> nextStyleID(const std::vector<StyleID>& ids, const StyleID& fallback,
                                   const std::optional<StyleID>& current);

} // namespace parlane
