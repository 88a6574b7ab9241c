/*
 * Copies a Style into an editable draft, compares a draft with its Style, writes a draft into a
 * CustomStyle record and decides what kind of save a draft calls for. from and differs read the
 * overlay and allowances the same way, as an empty string and an empty set when there is no prompt
 * profile, so an unedited draft of such a Style does not count as changed.
 */
#include "model/StyleDraft.h"

#include "model/CustomStyle.h"

#include "platform/language/UnicodeText.h"

namespace parlane {
namespace {

std::set<StyleAllowance> allowanceSet(const Style& style)
{
    if (!style.promptProfile) {
        return {};
    }
    return {style.promptProfile->allowances.begin(), style.promptProfile->allowances.end()};
}

} // namespace

StyleDraft StyleDraft::from(const Style& style, std::string sample)
{
    StyleDraft draft;
    draft.name = style.displayName;
    draft.summary = style.intent;
    draft.instructions = style.promptProfile ? style.promptProfile->overlay : std::string();
    draft.allowances = allowanceSet(style);
    draft.normalizesBeforePolish = style.normalizesBeforePolish;
    draft.engine = style.engine;
    draft.sample = std::move(sample);
    return draft;
}

std::vector<StyleAllowance> StyleDraft::orderedAllowances() const
{
    return {allowances.begin(), allowances.end()};
}

bool StyleDraft::differs(const Style& style) const
{
    const std::string& overlay = style.promptProfile ? style.promptProfile->overlay : std::string();
    return name != style.displayName || summary != style.intent || instructions != overlay ||
        allowances != allowanceSet(style) || normalizesBeforePolish != style.normalizesBeforePolish ||
        engine != style.engine;
}

void StyleDraft::apply(CustomStyle& record) const
{
    record.setName(name);
    record.setSummary(summary);
    record.setInstructions(instructions);
    // The record receives a vector in the set's order, which is declaration order, with no
    // duplicates.
    record.setAllowances(orderedAllowances());
    record.setNormalizeBeforePolish(normalizesBeforePolish);
    // No engine is written as no raw value; a Style engine is written as its raw text.
    record.setEngineRaw(engineRaw(engine));
    record.setSampleTranscript(sample);
}

StyleSaveKind saveKind(const Style& style, const StyleDraft& draft)
{
    // Built-in origin is refused before anything else, and a name made only of spaces and tabs
    // counts as blank; past that, bundled Styles are saved over the shipped record and every other
    // origin into the user's own record.
    if (style.origin == StyleOrigin::builtIn || platform::unicode::trimSpacesAndTabs(draft.name).empty() ||
        !draft.differs(style)) {
        return StyleSaveKind::nothing;
    }
    return style.origin == StyleOrigin::bundled ? StyleSaveKind::overwriteShipped : StyleSaveKind::ownStyle;
}

} // namespace parlane
