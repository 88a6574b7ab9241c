/*
 * Picks the polish engine onboarding settles on. choice() ranks the usable options in a fixed
 * order, and polishChoice() feeds it the preferences' enabled flag and selection plus the RAM
 * tier's preferred id, then maps the winner to apple, local or none.
 */
#include "app/OnboardingPolishStep.h"

#include "catalog/Engine.h"
#include "model/UserPreferences.h"

#include <algorithm>

namespace parlane {

namespace OnboardingPolishStep {

std::optional<std::string> choice(const std::vector<Option>& options, bool polishEnabled,
                                  const std::optional<std::string>& selectedID,
                                  const std::optional<std::string>& preferredID)
{
    if (!polishEnabled)
        return std::nullopt;
    // An id counts only when some option carries it and is usable; an unknown or unusable id falls
    // through to the next rule.
    const auto usableWith = [&](const std::optional<std::string>& id) -> std::optional<std::string> {
        if (id && std::ranges::any_of(options, [&](const Option& o) { return o.id == *id && o.isUsable(); }))
            return id;
        return std::nullopt;
    };
    if (auto selected = usableWith(selectedID))
        return selected;
    // A usable built-in engine outranks the preferred model: with the selected id unusable and a
    // built-in one usable, the built-in id wins even when the preferred model is installed.
    if (auto builtIn = std::ranges::find_if(options, [](const Option& o) { return o.isUsable() && o.isBuiltIn; });
        builtIn != options.end())
        return builtIn->id;
    if (auto preferred = usableWith(preferredID))
        return preferred;
    if (auto usable = std::ranges::find_if(options, &Option::isUsable); usable != options.end())
        return usable->id;
    return std::nullopt;
}

std::string preferredModelID(RAMTier tier)
{
    // The quality tier gets the first id, every other tier the second.
    return tier == RAMTier::quality ? "qwen3-4b-q4km" : "qwen3-1.7b-q4km";
}

PolishChoice polishChoice(const std::vector<Option>& options, const UserPreferences* preferences, RAMTier tier)
{
    // Without a record polishing counts as enabled, so a fresh setup still proposes an engine.
    const bool enabled = preferences ? preferences->polishEnabled() : true;
    const auto selected = Engine::selectedID(EngineRole::polish, preferences, {});
    const auto id = choice(options, enabled, selected, preferredModelID(tier));
    if (!id)
        return PolishChoice::none();
    const auto option = std::ranges::find(options, *id, &Option::id);
    // A built-in winner maps to apple; any other id becomes a local choice carrying that id.
    if (option != options.end() && option->isBuiltIn)
        return PolishChoice::apple();
    return PolishChoice::local(*id);
}

} // namespace OnboardingPolishStep

} // namespace parlane
