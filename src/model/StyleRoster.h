#pragma once

#include "model/CustomStyle.h"
#include "model/Style.h"
#include "model/StyleDraft.h"
#include "model/UserPreferences.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace parlane::platform {
class ModelContainer;
class ModelContext;
} // namespace parlane::platform

namespace parlane {

// The one list of Styles the user chooses from, recomputed from the store on
// every call. Store failures read as empty results; nothing here throws.
struct StyleRoster {
    // Every custom record, oldest first.
    static std::vector<std::shared_ptr<CustomStyle>> fetchCustomStyles(platform::ModelContext& context);
    // The shipped Styles the user hid (from the first preferences record).
    static std::unordered_set<StyleID> deletedStyleIDs(platform::ModelContext& context);

    // The shipped polishing Styles less the hidden ones, each replaced by its
    // override record; then the user's own Styles in the given order; then Verbatim.
    static std::vector<Style> styles(const std::vector<std::shared_ptr<CustomStyle>>& records,
                                     const std::unordered_set<StyleID>& hidden);
    // "magic" when listed, else the first id; "verbatim" for an empty list.
    static StyleID fallbackStyleID(const std::vector<Style>& styles);

    static std::vector<Style> styles(platform::ModelContext& context);
    static std::vector<StyleID> cycleList(platform::ModelContext& context);
    // The roster's Style with the id, else the roster's fallback.
    static Style resolve(const StyleID& id, platform::ModelContext& context);

    static std::shared_ptr<CustomStyle> fetchCustomStyle(std::string_view id, platform::ModelContext& context);
    // The wanted name when no listed Style has it, else "<name> copy", else
    // "<name> copy N" with the smallest free N from 2.
    static std::string uniqueStyleName(const std::string& wanted, platform::ModelContext& context);
    static std::string uniqueStyleName(const std::string& wanted, const std::vector<Style>& styles);

    // Writes an edit into its record and saves (a failed save keeps the edit
    // pending); the record's new Style, or none when nothing was written.
    static std::optional<Style> saveCustomStyle(const StyleDraft& draft, const Style& style,
                                                platform::ModelContext& context);
};

// The preferences record: the first an unsorted fetch gives (the oldest row),
// or none for an empty store or a failed fetch.
std::shared_ptr<UserPreferences> fetchPreferences(platform::ModelContext& context);
std::shared_ptr<UserPreferences> fetchPreferences(platform::ModelContainer& container);

} // namespace parlane
