/*
 * The stored preferences record. The public constructor gives a new record its defaults, while the
 * store builds rows through a blank constructor and the field map in entity(). The accessors turn
 * stored strings into typed choices with fallbacks, and markStyleDeleted and cycleCurrentStyle
 * edit the Style selection through the setters.
 */
#include "model/UserPreferences.h"

#include "model/Style.h"

#include <algorithm>

namespace parlane {

// A new record polishes and auto-pastes, uses local providers and en-US, defaults to the shipped
// default Style and has no current Style yet.
UserPreferences::UserPreferences()
    : polishEnabled_(true), autoStartPolish_(true), defaultLanguage_("en-US"), onboardingCompleted_(false),
      autoPaste_(true), sttProvider_("local"), polishProvider_("local"),
      defaultStyle_(Style::defaultStyle().id.rawValue), hasSeenStyleCoachMark_(false)
{
}

const platform::Entity& UserPreferences::entity()
{
    // Built once; the store's factory uses the Blank-tag constructor rather than the one above.
    static const platform::Entity entity =
        platform::EntityBuilder<UserPreferences>(
            "UserPreferences", [] { return std::shared_ptr<UserPreferences>(new UserPreferences(Blank{})); })
            .field("selectedSTTModelID", &UserPreferences::selectedSTTModelID_)
            .field("selectedPolishModelID", &UserPreferences::selectedPolishModelID_)
            .field("polishEnabled", &UserPreferences::polishEnabled_)
            .field("autoStartPolish", &UserPreferences::autoStartPolish_)
            .field("defaultLanguage", &UserPreferences::defaultLanguage_)
            .field("onboardingCompleted", &UserPreferences::onboardingCompleted_)
            .field("autoPaste", &UserPreferences::autoPaste_)
            .field("sttProvider", &UserPreferences::sttProvider_)
            .field("polishProvider", &UserPreferences::polishProvider_)
            .field("defaultStyle", &UserPreferences::defaultStyle_)
            .field("currentStyle", &UserPreferences::currentStyle_)
            .field("deletedStyles", &UserPreferences::deletedStyles_)
            .field("hasSeenStyleCoachMark", &UserPreferences::hasSeenStyleCoachMark_)
            .field("trimSilence", &UserPreferences::trimSilence_)
            .field("stopOnSilence", &UserPreferences::stopOnSilence_)
            .field("alwaysCopyToClipboard", &UserPreferences::alwaysCopyToClipboard_)
            .field("keepOriginalTranscript", &UserPreferences::keepOriginalTranscript_)
            .field("showInMenuBar", &UserPreferences::showInMenuBar_)
            .field("playSound", &UserPreferences::playSound_)
            .build();
    return entity;
}

STTProvider UserPreferences::sttProviderChoice() const
{
    // Only the exact string "apple" picks apple; any other value, including another letter case,
    // gives local.
    return sttProvider_ == "apple" ? STTProvider::apple : STTProvider::local;
}

PolishProvider UserPreferences::polishProviderChoice() const
{
    return polishProvider_ == "apple" ? PolishProvider::apple : PolishProvider::local;
}

StyleID UserPreferences::defaultStyleID() const
{
    // An unset default falls back to the shipped default Style's id; a stored id is not checked
    // against the roster.
    return defaultStyle_ ? StyleID(*defaultStyle_) : Style::defaultStyle().id;
}

std::optional<StyleID> UserPreferences::currentStyleID() const
{
    return currentStyle_ ? std::optional(StyleID(*currentStyle_)) : std::nullopt;
}

std::unordered_set<StyleID> UserPreferences::deletedStyleIDs() const
{
    std::unordered_set<StyleID> ids;
    // An absent list means nothing is hidden; repeated ids collapse in the set.
    for (const auto& id : deletedStyles_.value_or(std::vector<std::string>{})) {
        ids.insert(StyleID(id));
    }
    return ids;
}

void UserPreferences::markStyleDeleted(const StyleID& id)
{
    // Verbatim is never recorded as hidden.
    if (id == Style::verbatim().id) {
        return;
    }
    auto deleted = deletedStyles_.value_or(std::vector<std::string>{});
    // An id already listed causes no write.
    if (std::ranges::find(deleted, id.rawValue) != deleted.end()) {
        return;
    }
    deleted.push_back(id.rawValue);
    setDeletedStyles(std::move(deleted));
}

StyleID UserPreferences::cycleCurrentStyle(const std::vector<StyleID>& ids)
{
    // With no next id the stored current Style is cleared and the default id returned.
    const auto next = nextStyleID(ids, defaultStyleID(), currentStyleID());
    // Written even when unchanged, as a plain store of the selection.
    setCurrentStyle(next ? std::optional(next->rawValue) : std::nullopt);
    return next.value_or(defaultStyleID());
}

} // namespace parlane
