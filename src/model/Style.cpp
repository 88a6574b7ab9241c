/*
 * Holds the built-in Style lists as function-local statics built on first use, and the rule for
 * stepping to the next id in a list.
 */
#include "model/Style.h"

#include <algorithm>

namespace parlane {

const std::vector<Style>& Style::polishable()
{
    static const std::vector<Style> styles{magic(), message(), plain(), email()};
    return styles;
}

const std::vector<Style>& Style::builtIns()
{
    static const std::vector<Style> styles = [] {
        // Starts from a copy of the polishable list, so builtIns repeats its Styles in the same
        // order and appends Verbatim.
        auto all = polishable();
        all.push_back(verbatim());
        return all;
    }();
    return styles;
}

const Style& Style::defaultStyle()
{
    static const Style style = magic();
    return style;
}

std::optional<Style> Style::builtIn(const StyleID& id)
{
    const auto& all = builtIns();
    const auto found = std::ranges::find(all, id, &Style::id);
    if (found == all.end()) {
        return std::nullopt;
    }
    return *found;
}

std::optional<StyleID> nextStyleID(const std::vector<StyleID>& ids, const StyleID& fallback,
                                   const std::optional<StyleID>& current)
{
    if (ids.empty()) {
        // With no ids the result is current as given, possibly no id; the fallback is not used.
        return current;
    }
    const StyleID& sought = current ? *current : fallback;
    const auto found = std::ranges::find(ids, sought);
    // Not listed: behave as if positioned just before the first entry.
    const std::size_t next = found == ids.end() ? 0 : (static_cast<std::size_t>(found - ids.begin()) + 1) % ids.size();
    return ids[next];
}

} // namespace parlane
