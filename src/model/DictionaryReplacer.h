#pragma once
// Applies the user's dictionary to a text in one of two passes (before or after polishing) and
// counts the replacements each entry made; a second step adds those counts to the entries.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "model/WordReplacement.h"

namespace parlane {

// Entry id → replacements made in one call; entries that made none are not listed.
using DictionaryHits = std::unordered_map<platform::Uuid, std::int64_t>;

struct DictionaryResult {
    std::string text;
    DictionaryHits hits;
};

class DictionaryReplacer {
public:
    DictionaryReplacer() = delete;

    // Before polishing the entries whose applyBeforePolishing is on or absent take part; after
    // polishing those where it is off. At one position the longest occurrence wins, then the entry
    // earlier in the list; an occurrence that begins inside a taken one is dropped; replacements are
    // inserted as plain text and never searched again.
    static DictionaryResult apply(const std::vector<std::shared_ptr<WordReplacement>>& entries, std::string_view text,
                                  bool afterPolishing);

    // Adds each entry's count to its hitCount and sets its lastMatchedAt; does not save.
    static void recordHits(const DictionaryHits& hits, const std::vector<std::shared_ptr<WordReplacement>>& entries,
                           platform::TimePoint at);
};

} // namespace parlane
