/*
 * Pins each built-in style, in order, to the exact texts it ships with. expectedTexts builds one
 * static table of ShippedTexts, and TextsAreExact walks Style::builtIns() beside it by index, so a
 * row out of order fails as surely as a changed word. Rows with an overlay are compared against
 * the style's prompt profile and its examples. A row with an empty overlay stands for a style that
 * has no profile and must report the builtIn origin instead of bundled.
 */
#include "model/Style.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace parlane;

namespace {

// One expected style: the id and name compared to the style's raw id and display name, the
// one-line intent, the overlay prompt with the examples that go with it, and the sample shown for
// the style.
struct ShippedTexts {
    const char* id;
    const char* name;
    std::string intent;
    std::string overlay; // empty: no profile
    std::vector<PolishExample> examples;
    // Compared whole with the style's sample, which each built-in must have; for a style with a
    // profile, its transcript and polished text must also differ.
    PolishExample sample;
};

// Every text exactly as the product writes it.
const std::vector<ShippedTexts>& expectedTexts()
{
    // A function-local static, built on the first call and returned by reference. It holds five
    // rows, and the size check in the test fails if a style is added to or removed from one side
    // without the other.
    static const std::vector<ShippedTexts> texts{
        {"magic",
         "Magic",
         "Works out what you're writing and writes it that way.",
         "Write what was said the way it should look on the page. Work out the shape from what was said:\n- Addressed to a person or team the speaker named, and asking something of them: write it as an email body. Greet them by the name that was said, and close with a short sign-off.\n- A note, a reminder, or something said to yourself: write it plain, with nobody addressed.\n- A run of things: set them as a bullet list.\n- More than one topic: start a new paragraph at each one.\n\nKeep the speaker's voice and their contractions.\n\nWrite numbers, dates, times and amounts as figures: \"three point two\" as \"3.2\", \"line two forty one\" as \"line 241\", \"ten thirty\" as \"10:30\". Never decide an am or pm the speaker didn't say.",
         {{"hi Maya um could we move Thursday's call to Friday morning say ten thirty because the dentist thing has run over thanks",
           "Hi Maya,\n\nCould we move Thursday's call to Friday at 10:30? My dentist appointment has run over.\n\nThanks,"},
          {"getting a null thing on line two forty one only when the user's got no avatar",
           "A null error occurs on line 241 only when the user has no avatar."},
          {"shopping milk oat milk actually bananas pasta toothpaste and bin bags",
           "Shopping:\n\n- Oat milk\n- Bananas\n- Pasta\n- Toothpaste\n- Bin bags"}},
         {"hi Tom sorry to do this but can we push tomorrow's review to Thursday, same time works for me",
          "Hi Tom,\n\nSorry to do this, but could we push tomorrow's review to Thursday? The same time works for me.\n\nThanks,"}},
        {"message",
         "Message",
         "Casual and compact, like a chat message.",
         "Rewrite as a short chat message.\nKeep contractions and the speaker's voice.",
         {{"um yeah just let them know i'll be there around six and i'll bring the drinks okay",
           "Yeah, just let them know I'll be there around six and I'll bring the drinks."}},
         {"so uh yeah i think we should ship it on friday, like, if the tests pass",
          "I think we should ship on Friday if the tests pass."}},
        {"plain",
         "Note",
         "Structured, for notes you'll read later.",
         "Rewrite as a written note.\nUse full sentences, and start a new paragraph whenever the subject changes.",
         {{"so the deploy failed again last night uh same permissions error as tuesday i think the service account lost its role when we rotated the keys anyway i want to add a check to the pipeline that fails early if the role is missing so we stop finding out at 2am",
           "The deploy failed again last night, the same permissions error as Tuesday. I think the service account lost its role when we rotated the keys.\n\nI want to add a check to the pipeline that fails early if the role is missing, so we stop finding out at 2am."}},
         {"budget gate is done, next is the settings screen, download is slow on wifi",
          "The budget gate is done. Next up is the settings screen.\n\nOne issue: the model download is slow over Wi-Fi."}},
        {"email",
         "Email",
         "Polite, complete sentences, ready to send.",
         "Rewrite as a professional email body.\nComplete sentences, courteous but not stiff.\nGroup the message into clear paragraphs.",
         {{"hey can you send me the q3 report by friday also let me know if the client call is still on for thursday thanks",
           "Hi,\n\nCould you send me the Q3 report by Friday? Also, let me know if the client call is still on for Thursday.\n\nThanks"}},
         {"cant make the call tomorrow, can we push to thursday",
          "I'm not going to be able to make the call tomorrow. Could we move it to Thursday?"}},
        {"verbatim",
         "Verbatim",
         "No polishing at all. Exactly what you said.",
         "",
         {},
         {"so uh yeah i think we should ship it on friday", "so uh yeah i think we should ship it on friday"}},
    };
    return texts;
}

} // namespace

TEST(BuiltInStyles, TextsAreExact)
{
    const auto& styles = Style::builtIns();
    const auto& texts = expectedTexts();
    // ASSERT rather than EXPECT: on a size mismatch the loop below would index past the end of the
    // shorter list.
    ASSERT_EQ(styles.size(), texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const Style& style = styles[i];
        const ShippedTexts& want = texts[i];
        // All styles are checked in one test, so each failure is labelled with the id of the row
        // being checked.
        SCOPED_TRACE(want.id);
        EXPECT_EQ(style.id.rawValue, want.id);
        EXPECT_EQ(style.displayName, want.name);
        EXPECT_EQ(style.intent, want.intent);
        ASSERT_TRUE(style.sample.has_value());
        EXPECT_EQ(*style.sample, want.sample);
        // No built-in style normalizes before polishing or names an engine of its own.
        EXPECT_FALSE(style.normalizesBeforePolish);
        EXPECT_FALSE(style.engine.has_value());
        // Only the verbatim row has an empty overlay, so it alone takes this branch: no profile,
        // origin builtIn, and the continue skips the profile checks that would dereference an
        // absent profile.
        if (want.overlay.empty()) {
            EXPECT_FALSE(style.promptProfile.has_value());
            EXPECT_EQ(style.origin, StyleOrigin::builtIn);
            continue;
        }
        // ASSERT before the dereferences below; the four polishing styles all have a profile and
        // the bundled origin.
        ASSERT_TRUE(style.promptProfile.has_value());
        EXPECT_EQ(style.origin, StyleOrigin::bundled);
        // The profile carries the same id as the style it belongs to.
        EXPECT_EQ(style.promptProfile->id, style.id);
        EXPECT_EQ(style.promptProfile->overlay, want.overlay);
        EXPECT_EQ(style.promptProfile->examples, want.examples);
        // A polishing style's sample must show a change; this sits after the continue because
        // verbatim's sample has the same text on both sides.
        EXPECT_NE(style.sample->polished, style.sample->transcript);
    }
}
