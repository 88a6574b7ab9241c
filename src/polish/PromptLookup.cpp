/*
 * Tries keys from the longest to the shortest and scans the whole source for each one.
 */
#include "polish/PromptLookup.h"

#include <algorithm>

namespace parlane::PromptLookup {

std::optional<Draft> draftTokens(std::span<const int32_t> source, std::span<const int32_t> history, size_t cursor,
                                 const Settings& settings)
{
    if (settings.maxDraft <= 0 || settings.minKey <= 0)
        return std::nullopt;
    const size_t longest = std::min(history.size(), size_t(std::max(settings.maxKey, 0)));
    const auto shortest = size_t(settings.minKey);
    // For example, with maxKey 4 and a 2-token history, keys of length 2 down to minKey are tried.
    // A history shorter than minKey gives no draft.
    if (longest < shortest)
        return std::nullopt;
    // shortest is at least 1 here, so the decrement stops at shortest - 1 and never wraps below
    // zero.
    for (size_t length = longest; length >= shortest; --length) {
        const auto key = history.last(length);
        std::optional<size_t> after;
        std::optional<size_t> before;
        // A match ends at i and must leave at least one token after it to draft.
        for (size_t i = length; i < source.size(); ++i) {
            if (!std::equal(key.begin(), key.end(), source.begin() + std::ptrdiff_t(i - length)))
                continue;
            // The first match at or after the cursor ends the scan. Earlier matches keep
            // overwriting `before`, so it ends up holding the last one before the cursor.
            if (i >= cursor) {
                after = i;
                break;
            }
            before = i;
        }
        if (const auto match = after ? after : before) {
            // For example, a match at 10 with maxDraft 24 in a 20-token source drafts tokens 10 to
            // 19, with start 10.
            const size_t end = std::min(*match + size_t(settings.maxDraft), source.size());
            return Draft{{source.begin() + std::ptrdiff_t(*match), source.begin() + std::ptrdiff_t(end)}, *match};
        }
    }
    return std::nullopt;
}

} // namespace parlane::PromptLookup
