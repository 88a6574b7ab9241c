/*
 * Turns each StyleAllowance and PolishFallbackReason value into the fixed English text the Style
 * editor and its preview show. Labels are stored once in upper case, and fallbackReasonSentence
 * reshapes them into sentence case rather than keeping a second copy. allowanceHint joins the two
 * enums: it maps a reason back to the allowance that would have permitted it.
 */
#include "studio/screens/StyleEditorText.h"

#include <QString>

namespace parlane {

std::string_view allowanceTitle(StyleAllowance allowance)
{
    switch (allowance) {
    case StyleAllowance::greetingSignOff: return "Add a greeting and sign-off";
    case StyleAllowance::paragraphBreaks: return "Split into paragraphs";
    case StyleAllowance::bulletLists: return "Use bullet lists";
    case StyleAllowance::fewerWords: return "Say it in fewer words";
    case StyleAllowance::shortenIdeas: return "Shorten (may leave things out)";
    case StyleAllowance::translate: return "Translate into another language";
    }
    // Reached only for a value that no case names, such as an integer cast into the enum; callers
    // then get an empty view.
    return {};
}

std::string_view allowanceDetail(StyleAllowance allowance)
{
    switch (allowance) {
    case StyleAllowance::greetingSignOff:
        return "Opens with “Hi,” and closes with “Thanks,” when they fit. Uses a name only if you said one, and "
               "never adds a subject line.";
    case StyleAllowance::paragraphBreaks:
        return "Breaks long dictations into paragraphs. It never moves or reorders anything.";
    case StyleAllowance::bulletLists: return "Sets a run of items as a list, even when you didn't say “bullet list”.";
    case StyleAllowance::fewerWords: return "Tightens the phrasing. Every idea you said still survives.";
    case StyleAllowance::shortenIdeas:
        return "Cuts secondary detail to give you the short version. This is the only setting that drops what you "
               "said.";
    case StyleAllowance::translate:
        return "Writes the result in the language you name in the instructions above, not the one you spoke.";
    }
    return {};
}

// Each label is upper case, so the preview can prefix it with "FELL BACK TO YOUR WORDS — " and
// keep one case throughout.
std::string_view fallbackReasonLabel(PolishFallbackReason reason)
{
    switch (reason) {
    case PolishFallbackReason::emptyOutput: return "THE MODEL RETURNED NOTHING";
    case PolishFallbackReason::promptLeak: return "THE OUTPUT ECHOED THE INSTRUCTIONS";
    case PolishFallbackReason::vocabOverlap: return "THE OUTPUT WAS ABOUT SOMETHING ELSE";
    case PolishFallbackReason::wrongLanguage: return "THE OUTPUT CHANGED LANGUAGE";
    case PolishFallbackReason::answeredInstead: return "THE MODEL ANSWERED YOU INSTEAD OF CLEANING";
    case PolishFallbackReason::abandonedInput: return "THE OUTPUT WASN'T A TRANSLATION OF YOUR WORDS";
    case PolishFallbackReason::lengthFloor: return "THE OUTPUT DROPPED TOO MUCH";
    case PolishFallbackReason::incompleteStream: return "THE ANSWER ARRIVED HALF-FINISHED";
    case PolishFallbackReason::truncated: return "THE MODEL RAN PAST THE LENGTH CAP";
    case PolishFallbackReason::timedOut: return "THE MODEL RAN OUT OF TIME";
    case PolishFallbackReason::cancelled: return "YOU CANCELLED POLISHING";
    case PolishFallbackReason::overflow: return "TOO LONG FOR THIS ENGINE";
    case PolishFallbackReason::engineUnavailable: return "THE ENGINE COULDN'T RUN";
    }
    return {};
}

std::string fallbackReasonSentence(PolishFallbackReason reason)
{
    // Lowercases the whole label first, so only the first letter ends up capital: "THE MODEL
    // RETURNED NOTHING" becomes "the model returned nothing".
    const QString label = QString::fromUtf8(fallbackReasonLabel(reason)).toLower();
    // Uppercases the first character and appends a full stop, giving "The model returned nothing."
    return (label.left(1).toUpper() + label.mid(1) + QLatin1Char('.')).toStdString();
}

// Only wrongLanguage and lengthFloor have a matching allowance; every other reason returns no
// hint.
std::optional<std::string> allowanceHint(PolishFallbackReason reason, const std::set<StyleAllowance>& allowed)
{
    // Left unset on purpose: every path that reaches the lookup below has assigned it.
    StyleAllowance wanted;
    if (reason == PolishFallbackReason::wrongLanguage)
        wanted = StyleAllowance::translate;
    else if (reason == PolishFallbackReason::lengthFloor)
        wanted = StyleAllowance::shortenIdeas;
    else
        return std::nullopt;
    // No hint when the allowance is already on, because then it was not what blocked the output.
    if (allowed.contains(wanted))
        return std::nullopt;
    // The upper-cased title sits in curly quotes, for example "“SHORTEN (MAY LEAVE THINGS OUT)”
    // WOULD HAVE ALLOWED THIS".
    return "“" + QString::fromUtf8(allowanceTitle(wanted)).toUpper().toStdString() + "” WOULD HAVE ALLOWED THIS";
}

} // namespace parlane
