/*
 * Builds the list of Styles the user picks from by merging the shipped polishing Styles, the
 * stored custom records and the hidden ids from the preferences record. It also resolves an id
 * against that list with a fallback, picks a free display name and writes an edit back into its
 * record. Each call that takes a context fetches again, so results follow the store as it is at
 * that moment. Failed fetches are caught and read as empty results or none, and a failed save in
 * saveCustomStyle is caught and the edit left pending.
 */
#include "model/StyleRoster.h"

#include "platform/store/ModelContainer.h"
#include "platform/store/StoreError.h"

#include <algorithm>
#include <map>
#include <set>

namespace parlane {

using platform::FetchDescriptor;

std::vector<std::shared_ptr<CustomStyle>> StyleRoster::fetchCustomStyles(platform::ModelContext& context)
{
    try {
        // Sorting by creation time is what puts the user's own Styles in creation order in the
        // roster; a failed fetch leaves only the shipped Styles and Verbatim.
        return context.fetch(FetchDescriptor<CustomStyle>().sortBy("createdAt"));
    } catch (const platform::StoreError&) {
        return {};
    }
}

std::unordered_set<StyleID> StyleRoster::deletedStyleIDs(platform::ModelContext& context)
{
    const auto preferences = fetchPreferences(context);
    // With no preferences record, or a failed fetch, no shipped Style is hidden.
    return preferences ? preferences->deletedStyleIDs() : std::unordered_set<StyleID>{};
}

std::vector<Style> StyleRoster::styles(const std::vector<std::shared_ptr<CustomStyle>>& records,
                                       const std::unordered_set<StyleID>& hidden)
{
    // Keyed by id with insert_or_assign, so when two records override the same shipped Style, the
    // later one in the list (the newer) wins.
    std::map<StyleID, Style> overrides;
    std::vector<Style> own;
    for (const auto& record : records) {
        if (record->overridesBuiltIn()) {
            overrides.insert_or_assign(StyleID(record->id()), record->style());
        } else {
            own.push_back(record->style());
        }
    }
    std::vector<Style> roster;
    // Shipped order is kept and an override takes the place of its shipped Style; an override
    // whose id is not among the polishable Styles never appears.
    for (const auto& shipped : Style::polishable()) {
        if (hidden.contains(shipped.id)) {
            continue;
        }
        const auto found = overrides.find(shipped.id);
        roster.push_back(found == overrides.end() ? shipped : found->second);
    }
    // The user's own Styles follow the shipped ones, in record order.
    std::ranges::move(own, std::back_inserter(roster));
    // Verbatim is appended without consulting the hidden set, so the roster built here is never
    // empty and always ends with Verbatim.
    roster.push_back(Style::verbatim());
    return roster;
}

StyleID StyleRoster::fallbackStyleID(const std::vector<Style>& styles)
{
    if (styles.empty()) {
        return Style::verbatim().id;
    }
    const StyleID& preferred = Style::defaultStyle().id;
    // The default Style's id is preferred only when it is listed, for instance when it is not
    // hidden.
    if (std::ranges::find(styles, preferred, &Style::id) != styles.end()) {
        return preferred;
    }
    return styles.front().id;
}

std::vector<Style> StyleRoster::styles(platform::ModelContext& context)
{
    return styles(fetchCustomStyles(context), deletedStyleIDs(context));
}

std::vector<StyleID> StyleRoster::cycleList(platform::ModelContext& context)
{
    std::vector<StyleID> ids;
    for (const auto& style : styles(context)) {
        ids.push_back(style.id);
    }
    return ids;
}

Style StyleRoster::resolve(const StyleID& id, platform::ModelContext& context)
{
    const auto roster = styles(context);
    // The fallback is computed before the loop even when the wanted id is present; being taken
    // from this roster, it is found whenever the roster is non-empty.
    for (const StyleID& wanted : {id, fallbackStyleID(roster)}) {
        const auto found = std::ranges::find(roster, wanted, &Style::id);
        if (found != roster.end()) {
            return *found;
        }
    }
    // Reached only for an empty roster, which styles(context) never gives because it appends
    // Verbatim.
    return Style::verbatim();
}

std::shared_ptr<CustomStyle> StyleRoster::fetchCustomStyle(std::string_view id, platform::ModelContext& context)
{
    try {
        // With several records of one id, whichever the store returns first is used.
        const auto found = context.fetch(
            FetchDescriptor<CustomStyle>().where("id", platform::Comparison::equal, std::string(id)).limit(1));
        return found.empty() ? nullptr : found.front();
    } catch (const platform::StoreError&) {
        return nullptr;
    }
}

std::string StyleRoster::uniqueStyleName(const std::string& wanted, platform::ModelContext& context)
{
    return uniqueStyleName(wanted, styles(context));
}

std::string StyleRoster::uniqueStyleName(const std::string& wanted, const std::vector<Style>& styles)
{
    // Names are compared exactly, so a difference in letter case counts as a free name.
    std::set<std::string> taken;
    for (const auto& style : styles) {
        taken.insert(style.displayName);
    }
    if (!taken.contains(wanted)) {
        return wanted;
    }
    // Example: with "Notes" and "Notes copy" taken, the loop tries "Notes copy 2", then 3, and
    // returns the first that is free.
    std::string candidate = wanted + " copy";
    for (int number = 2; taken.contains(candidate); ++number) {
        candidate = wanted + " copy " + std::to_string(number);
    }
    return candidate;
}

std::optional<Style> StyleRoster::saveCustomStyle(const StyleDraft& draft, const Style& style,
                                                  platform::ModelContext& context)
{
    const StyleSaveKind kind = saveKind(style, draft);
    // Nothing to write means no record lookup and no save.
    if (kind == StyleSaveKind::nothing) {
        return std::nullopt;
    }
    auto record = fetchCustomStyle(style.id.rawValue, context);
    // A missing record for a shipped Style is created from that Style as an override record, so
    // the edit below has something to land in.
    if (!record) {
        // A user's Style whose record is gone is not made again.
        if (kind == StyleSaveKind::ownStyle) {
            return std::nullopt;
        }
        record = CustomStyle::create(style);
        context.insert(record);
    }
    // Applied after the insert, so a new record carries the edit too.
    draft.apply(*record);
    try {
        context.save();
    } catch (const platform::StoreError&) {
        // The edit stays pending in the context.
    }
    // The record's Style is returned even when the save failed.
    return record->style();
}

std::shared_ptr<UserPreferences> fetchPreferences(platform::ModelContext& context)
{
    try {
        // Without a sort the store gives rows in insertion order, so with
        // several records the oldest one is always the one used.
        const auto found = context.fetch(FetchDescriptor<UserPreferences>().limit(1));
        return found.empty() ? nullptr : found.front();
    } catch (const platform::StoreError&) {
        return nullptr;
    }
}

// Reads through the container's main context.
std::shared_ptr<UserPreferences> fetchPreferences(platform::ModelContainer& container)
{
    return fetchPreferences(container.mainContext());
}

} // namespace parlane
