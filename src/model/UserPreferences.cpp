#include "model/UserPreferences.h"

#include "model/Style.h"

namespace parlane {

UserPreferences::UserPreferences()
    : polishEnabled_(true), autoStartPolish_(true), defaultLanguage_("en-US"), onboardingCompleted_(false),
      autoPaste_(true), sttProvider_("local"), polishProvider_("local"), defaultStyle_(Style::defaultStyle().id.rawValue),
      hasSeenStyleCoachMark_(false)
{
}

const platform::Entity& UserPreferences::entity()
{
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

} // namespace parlane
