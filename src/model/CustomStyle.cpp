/*
 * Builds and reads the stored record of a user-made Style. entity() tells the store which members
 * are columns. The two create() factories make a new record, either from scratch or as a rework of
 * an existing Style. The readers turn the raw stored strings back into typed values, and style()
 * joins them into one Style. Allowances, engine and origin are therefore derived each time the
 * record is read, and any link to a shipped Style is looked up by id through Style::builtIn.
 */
#include "model/CustomStyle.h"

#include <chrono>

namespace parlane {

CustomStyle::CustomStyle(std::string id, std::string name, platform::TimePoint createdAt)
    : id_(std::move(id)), name_(std::move(name)), createdAt_(createdAt)
{
}

const platform::Entity& CustomStyle::entity()
{
    // Built once, on the first call. The factory lambda sits inside a member function, so it may
    // call the private blank constructor, which std::make_shared could not reach.
    static const platform::Entity entity =
        platform::EntityBuilder<CustomStyle>("CustomStyle",
                                             [] { return std::shared_ptr<CustomStyle>(new CustomStyle); })
            .field("id", &CustomStyle::id_)
            .field("name", &CustomStyle::name_)
            .field("summary", &CustomStyle::summary_)
            .field("instructions", &CustomStyle::instructions_)
            .field("forkedFrom", &CustomStyle::forkedFrom_)
            .field("allowancesRaw", &CustomStyle::allowancesRaw_)
            .field("normalizeBeforePolish", &CustomStyle::normalizeBeforePolish_)
            .field("engineRaw", &CustomStyle::engineRaw_)
            .field("createdAt", &CustomStyle::createdAt_)
            .field("sampleTranscript", &CustomStyle::sampleTranscript_)
            .build();
    return entity;
}

std::shared_ptr<CustomStyle> CustomStyle::create(std::string name)
{
    auto record = std::make_shared<CustomStyle>(platform::Uuid::random().toString(), std::move(name),
                                                std::chrono::system_clock::now());
    record->instructions_ = "Rewrite as \u2026\nOne rule per line.\n";
    // A present but empty list makes allowances() return nothing instead of falling back to the
    // paragraph-break default.
    record->allowancesRaw_ = std::vector<std::string>{};
    record->normalizeBeforePolish_ = false;
    return record;
}

std::shared_ptr<CustomStyle> CustomStyle::create(const Style& style)
{
    // Keeping the source's id means a rework of a shipped Style makes overridesBuiltIn() true, and
    // style() then reports a bundled origin.
    auto record = std::make_shared<CustomStyle>(style.id.rawValue, style.displayName, std::chrono::system_clock::now());
    record->summary_ = style.intent;
    // A Style without a prompt profile gives empty instructions and, through setAllowances, a
    // present but empty allowance list.
    record->instructions_ = style.promptProfile ? style.promptProfile->overlay : std::string();
    record->forkedFrom_ = style.id.rawValue;
    record->setAllowances(style.promptProfile ? style.promptProfile->allowances : std::vector<StyleAllowance>{});
    record->normalizeBeforePolish_ = style.normalizesBeforePolish;
    record->engineRaw_ = parlane::engineRaw(style.engine);
    return record;
}

std::optional<Style> CustomStyle::forkedFromStyle() const
{
    // A forkedFrom id that Style::builtIn does not know gives no Style, the same as having no
    // fork.
    return forkedFrom_ ? Style::builtIn(StyleID(*forkedFrom_)) : std::nullopt;
}

bool CustomStyle::overridesBuiltIn() const
{
    return Style::builtIn(StyleID(id_)).has_value();
}

std::vector<StyleAllowance> CustomStyle::allowances() const
{
    // A stored list wins whenever it is present, even when empty. Names that do not parse are
    // dropped one by one, so a list of one known and one unknown name yields one allowance.
    if (allowancesRaw_) {
        std::vector<StyleAllowance> out;
        for (const auto& name : *allowancesRaw_) {
            if (const auto allowance = fromRaw<StyleAllowance>(name)) {
                out.push_back(*allowance);
            }
        }
        return out;
    }
    if (const auto forked = forkedFromStyle()) {
        return forked->promptProfile ? forked->promptProfile->allowances : std::vector<StyleAllowance>{};
    }
    // Reached only when there is no stored list and no shipped Style to inherit from.
    return {StyleAllowance::paragraphBreaks};
}

void CustomStyle::setAllowances(const std::vector<StyleAllowance>& allowances)
{
    std::vector<std::string> raw;
    for (const auto allowance : allowances) {
        raw.emplace_back(toRaw(allowance));
    }
    setAllowancesRaw(std::move(raw));
}

std::optional<StyleEngine> CustomStyle::engine() const
{
    return engineRaw_ ? StyleEngine::fromRaw(*engineRaw_) : std::nullopt;
}

Style CustomStyle::style() const
{
    Style style;
    style.id = StyleID(id_);
    style.displayName = name_;
    style.intent = summary_;
    style.promptProfile = PromptProfile{style.id, instructions_, {}, allowances()};
    // The origin is decided by the id alone, not by forkedFrom.
    style.origin = overridesBuiltIn() ? StyleOrigin::bundled : StyleOrigin::custom;
    if (const auto forked = forkedFromStyle()) {
        // With no fork, or a fork to an unknown id, the sample keeps the value of a default-made
        // Style.
        style.sample = forked->sample;
    }
    // An absent setting in an older record counts as off.
    style.normalizesBeforePolish = normalizeBeforePolish_.value_or(false);
    style.engine = engine();
    return style;
}

} // namespace parlane
