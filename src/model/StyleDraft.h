#pragma once

#include "model/Style.h"

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace parlane {

class CustomStyle;

// The Styles screen's edited copy of a Style; written back only on save.
struct StyleDraft {
    std::string name;
    std::string summary;
    std::string instructions;
    // Ordered by declaration, so iteration gives the stored order.
    std::set<StyleAllowance> allowances;
    bool normalizesBeforePolish = false;
    std::optional<StyleEngine> engine;
    std::string sample;

    // The sample a Style without one of its own starts with.
    static constexpr std::string_view defaultSampleText =
        "so um i wanted to say the design is done and the team signed off yesterday so we should start the build "
        "next week";

    static StyleDraft from(const Style& style, std::string sample);

    std::vector<StyleAllowance> orderedAllowances() const;

    // Whether saving would change the Style; the sample is not compared.
    bool differs(const Style& style) const;

    // Writes the draft into a record (id, forkedFrom and createdAt stay); does not save.
    void apply(CustomStyle& record) const;

    friend bool operator==(const StyleDraft&, const StyleDraft&) = default;
};

enum class StyleSaveKind {
    nothing = 0,          // Verbatim, a blank name, or no change
    overwriteShipped = 1, // into the record that carries the shipped id
    ownStyle = 2,         // into the user's own record
};

StyleSaveKind saveKind(const Style& style, const StyleDraft& draft);

} // namespace parlane
