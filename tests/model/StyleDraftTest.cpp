/*
 * Tests StyleDraft, the editable copy of a Style, and saveKind, which compares a draft with the
 * Style it came from. The first test checks that StyleDraft::from copies the name, overlay,
 * allowances and sample, and that orderedAllowances returns allowances in a fixed order whatever
 * order they were assigned in. The second test runs a table of edits and checks which save kind
 * each edit produces.
 */
#include "model/StyleDraft.h"

#include <gtest/gtest.h>

using namespace parlane;

TEST(StyleDraft, LoadsFromAStyle)
{
    const auto draft = StyleDraft::from(Style::email(), "sample");
    EXPECT_EQ(draft.name, "Email");
    EXPECT_EQ(draft.instructions, Style::email().promptProfile->overlay);
    EXPECT_EQ(draft.orderedAllowances(), Style::email().promptProfile->allowances);
    EXPECT_EQ(draft.sample, "sample");

    // Verbatim gives empty instructions and no allowances.
    const auto verbatim = StyleDraft::from(Style::verbatim(), "");
    EXPECT_EQ(verbatim.instructions, "");
    EXPECT_TRUE(verbatim.allowances.empty());

    // Assigned as translate then greetingSignOff, the allowances come back with greetingSignOff
    // first, which is the first case of the enum, while translate is its last.
    StyleDraft unordered;
    unordered.allowances = {StyleAllowance::translate, StyleAllowance::greetingSignOff};
    EXPECT_EQ(unordered.orderedAllowances(),
              (std::vector<StyleAllowance>{StyleAllowance::greetingSignOff, StyleAllowance::translate}));
}

TEST(StyleDraft, SaveKind)
{
    Style own = Style::message();
    own.id = StyleID("8C1E2B0A-0000-4000-8000-000000000001");
    own.origin = StyleOrigin::custom;

    struct Case {
        const char* what;
        const Style& style;
        std::function<void(StyleDraft&)> edit;
        StyleSaveKind kind;
    };
    // The sample never counts as a change. A name made only of white space, including no-break and
    // ideographic spaces, blocks the save, but a lone line feed counts as a name. Verbatim never
    // saves. The message Style already allows only fewerWords, so assigning {fewerWords} yields
    // nothing.
    const std::vector<Case> cases{
        {"unchanged shipped", Style::magic(), [](StyleDraft&) {}, StyleSaveKind::nothing},
        {"only the sample", Style::magic(), [](StyleDraft& d) { d.sample = "other"; }, StyleSaveKind::nothing},
        {"shipped instructions", Style::magic(), [](StyleDraft& d) { d.instructions += "!"; },
         StyleSaveKind::overwriteShipped},
        {"verbatim", Style::verbatim(), [](StyleDraft& d) { d.name = "Mine"; }, StyleSaveKind::nothing},
        {"blank name", Style::magic(), [](StyleDraft& d) { d.name = " \t\u00a0\u3000"; }, StyleSaveKind::nothing},
        {"line feed is a name", Style::magic(), [](StyleDraft& d) { d.name = "\n"; }, StyleSaveKind::overwriteShipped},
        {"own summary", own, [](StyleDraft& d) { d.summary = "x"; }, StyleSaveKind::ownStyle},
        {"allowance order does not count", own, [](StyleDraft& d) { d.allowances = {StyleAllowance::fewerWords}; },
         StyleSaveKind::nothing},
        {"allowance added", own, [](StyleDraft& d) { d.allowances.insert(StyleAllowance::translate); },
         StyleSaveKind::ownStyle},
        {"normalise", own, [](StyleDraft& d) { d.normalizesBeforePolish = true; }, StyleSaveKind::ownStyle},
        {"engine", own, [](StyleDraft& d) { d.engine = StyleEngine::apple; }, StyleSaveKind::ownStyle},
        {"local engine id", own,
         [](StyleDraft& d) {
             d.engine = StyleEngine{PolishProvider::local, "a"};
         },
         StyleSaveKind::ownStyle},
    };
    // Each case starts from a fresh draft with sample "s", so only the case's own edit differs
    // from its Style. The label is streamed into any failure message.
    for (const auto& c : cases) {
        StyleDraft draft = StyleDraft::from(c.style, "s");
        c.edit(draft);
        EXPECT_EQ(saveKind(c.style, draft), c.kind) << c.what;
    }
}
