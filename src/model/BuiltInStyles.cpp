// The texts of the five shipped Styles. They are the product's voice: the
// polish engine puts overlays and examples into its prompts verbatim.
#include "model/Style.h"

namespace parlane {
namespace {

// Builds the five shipped Styles, each a function-local static made once through shipped() and
// handed out by const reference that stays valid for the rest of the program. shipped() fills a
// Style from its id, display name, intent line, optional prompt profile and one before-and-after
// sample. Whether a profile is given decides the origin. The verbatim style has no profile; the
// magic, message, note and email styles each carry instruction text, worked examples and a set of
// StyleAllowance values saying what the rewrite may do beyond the words spoken.
Style shipped(const char* id, const char* name, const char* intent, std::optional<PromptProfile> profile,
              PolishExample sample)
{
    Style style;
    style.id = StyleID(id);
    style.displayName = name;
    style.intent = intent;
    style.promptProfile = std::move(profile);
    // The origin follows from the profile alone. Of the five styles here, only verbatim passes
    // std::nullopt, so only verbatim is builtIn and the other four are bundled.
    style.origin = style.promptProfile ? StyleOrigin::bundled : StyleOrigin::builtIn;
    style.sample = std::move(sample);
    return style;
}

} // namespace

const Style& Style::verbatim()
{
    // C++ initialises a function-local static once, on the first call, even when several threads
    // call at once. Every later call returns that same object.
    static const Style style =
        shipped("verbatim", "Verbatim", "No polishing at all. Exactly what you said.", std::nullopt,
                {"so uh yeah i think we should ship it on friday", "so uh yeah i think we should ship it on friday"});
    return style;
}

const Style& Style::magic()
{
    // The instruction text makes the model choose the shape itself: an email body, a plain note, a
    // bullet list or paragraphs. The three examples show one of each. The shopping example also
    // drops "milk" after "oat milk actually", taking the speaker's correction. The first example
    // shows the am/pm rule at work: "ten thirty" becomes "10:30" with no am or pm added.
    static const Style style = shipped(
        "magic", "Magic", "Works out what you're writing and writes it that way.",
        PromptProfile{
            StyleID("magic"),
            "Write what was said the way it should look on the page. Work out the shape from what was said:\n"
            "- Addressed to a person or team the speaker named, and asking something of them: write it as an "
            "email body. Greet them by the name that was said, and close with a short sign-off.\n"
            "- A note, a reminder, or something said to yourself: write it plain, with nobody addressed.\n"
            "- A run of things: set them as a bullet list.\n"
            "- More than one topic: start a new paragraph at each one.\n"
            "\n"
            "Keep the speaker's voice and their contractions.\n"
            "\n"
            "Write numbers, dates, times and amounts as figures: \"three point two\" as \"3.2\", \"line two forty "
            "one\" as \"line 241\", \"ten thirty\" as \"10:30\". Never decide an am or pm the speaker didn't say.",
            {
                {"hi Maya um could we move Thursday's call to Friday morning say ten thirty because the dentist "
                 "thing has run over thanks",
                 "Hi Maya,\n\nCould we move Thursday's call to Friday at 10:30? My dentist appointment has run "
                 "over.\n\nThanks,"},
                {"getting a null thing on line two forty one only when the user's got no avatar",
                 "A null error occurs on line 241 only when the user has no avatar."},
                {"shopping milk oat milk actually bananas pasta toothpaste and bin bags",
                 "Shopping:\n\n- Oat milk\n- Bananas\n- Pasta\n- Toothpaste\n- Bin bags"},
            },
            {StyleAllowance::greetingSignOff, StyleAllowance::paragraphBreaks, StyleAllowance::bulletLists,
             StyleAllowance::fewerWords},
        },
        {"hi Tom sorry to do this but can we push tomorrow's review to Thursday, same time works for me",
         "Hi Tom,\n\nSorry to do this, but could we push tomorrow's review to Thursday? The same time works for "
         "me.\n\nThanks,"});
    return style;
}

const Style& Style::message()
{
    // Message allows only fewerWords, so it gets no greeting, paragraph breaks or lists. Its
    // sample drops the fillers and the trailing "like" and still keeps the speaker's meaning.
    static const Style style =
        shipped("message", "Message", "Casual and compact, like a chat message.",
                PromptProfile{
                    StyleID("message"),
                    "Rewrite as a short chat message.\nKeep contractions and the speaker's voice.",
                    {
                        {"um yeah just let them know i'll be there around six and i'll bring the drinks okay",
                         "Yeah, just let them know I'll be there around six and I'll bring the drinks."},
                    },
                    {StyleAllowance::fewerWords},
                },
                {"so uh yeah i think we should ship it on friday, like, if the tests pass",
                 "I think we should ship on Friday if the tests pass."});
    return style;
}

const Style& Style::plain()
{
    // The id "plain" is shown to the user as "Note", so an id and its display name need not match.
    // The StyleID inside the profile repeats the id passed to shipped; the two are written
    // separately, so a rename has to change both.
    static const Style style = shipped(
        "plain", "Note", "Structured, for notes you'll read later.",
        PromptProfile{
            StyleID("plain"),
            "Rewrite as a written note.\nUse full sentences, and start a new paragraph whenever the subject "
            "changes.",
            {
                {"so the deploy failed again last night uh same permissions error as tuesday i think the service "
                 "account lost its role when we rotated the keys anyway i want to add a check to the pipeline that "
                 "fails early if the role is missing so we stop finding out at 2am",
                 "The deploy failed again last night, the same permissions error as Tuesday. I think the service "
                 "account lost its role when we rotated the keys.\n\nI want to add a check to the pipeline that "
                 "fails early if the role is missing, so we stop finding out at 2am."},
            },
            {StyleAllowance::paragraphBreaks, StyleAllowance::bulletLists},
        },
        {"budget gate is done, next is the settings screen, download is slow on wifi",
         "The budget gate is done. Next up is the settings screen.\n\nOne issue: the model download is slow over "
         "Wi-Fi."});
    return style;
}

const Style& Style::email()
{
    // Email allows a greeting, sign-off, paragraphs and lists, but not fewerWords. Its example
    // adds "Hi," and "Thanks" around the request even though the speaker said only "thanks".
    static const Style style = shipped(
        "email", "Email", "Polite, complete sentences, ready to send.",
        PromptProfile{
            StyleID("email"),
            "Rewrite as a professional email body.\nComplete sentences, courteous but not stiff.\nGroup the "
            "message into clear paragraphs.",
            {
                {"hey can you send me the q3 report by friday also let me know if the client call is still on for "
                 "thursday thanks",
                 "Hi,\n\nCould you send me the Q3 report by Friday? Also, let me know if the client call is still "
                 "on for Thursday.\n\nThanks"},
            },
            {StyleAllowance::greetingSignOff, StyleAllowance::paragraphBreaks, StyleAllowance::bulletLists},
        },
        {"cant make the call tomorrow, can we push to thursday",
         "I'm not going to be able to make the call tomorrow. Could we move it to Thursday?"});
    return style;
}

} // namespace parlane
