/*
 * Computes, for one take, everything the History detail pane shows and the two actions it offers,
 * from the take, the preferences the History screen hands in and a live query of custom Styles.
 * Every setter but setReplacements compares before storing and emits changed() only on a real
 * change. The constructor wires the view model's polishing signals, the custom-Style query and
 * store observers of takes and preferences to that same signal, so the pane re-renders from one
 * place. Derived values are recomputed on each call; only the word diff is cached, keyed by the
 * exact pair of texts.
 */
#include "studio/screens/SessionPaneModel.h"

#include "studio/screens/StyleEditorText.h"

#include "catalog/ModelRegistry.h"
#include "model/SplitWords.h"
#include "model/StyleRoster.h"
#include "platform/async/TaskScope.h"
#include "studio/screens/HistoryFormatters.h"

namespace parlane {

// The opening mode depends on the take: with an empty polishedText it starts on original,
// otherwise on polished. Custom Styles are fetched sorted by createdAt and re-queried live, so the
// re-polish menu follows edits made on the Styles screen.
SessionPaneModel::SessionPaneModel(std::shared_ptr<DictationSession> session, platform::ModelContext& context,
                                   platform::Clipboard& clipboard, ModelRegistry& registry, PolishEngines engines,
                                   platform::TaskScope* tasks, QObject* parent)
    : QObject(parent), session_(std::move(session)), context_(context), clipboard_(clipboard), registry_(registry),
      vm_(std::make_shared<SessionViewModel>(session_, engines, tasks)), tasks_(tasks),
      customStyles_(context, platform::FetchDescriptor<CustomStyle>().sortBy("createdAt")),
      mode_(session_->polishedText().empty() ? TranscriptMode::original : TranscriptMode::polished)
{
    // The view model outlives this model while a re-polish runs; these connections end with this model.
    connect(vm_.get(), &SessionViewModel::isPolishingChanged, this, &SessionPaneModel::changed);
    connect(vm_.get(), &SessionViewModel::polishingTokensChanged, this, &SessionPaneModel::changed);
    connect(&customStyles_, &LiveQueryBase::changed, this, &SessionPaneModel::changed);
    // The take may change elsewhere too (a re-polish started from a key bind).
    context_.observe<DictationSession>(this, [this] { emit changed(); });
    // The menu follows the preferences' engine choice and hidden Styles.
    context_.observe<UserPreferences>(this, [this] { emit changed(); });
}

void SessionPaneModel::setPreferences(std::shared_ptr<UserPreferences> preferences)
{
    // Pointers are compared, not contents: handing the same shared_ptr again does nothing, while a
    // new object with equal values still emits changed().
    if (preferences == preferences_)
        return;
    preferences_ = std::move(preferences);
    emit changed();
}

void SessionPaneModel::setReplacements(std::vector<std::shared_ptr<WordReplacement>> replacements)
{
    // In this file only startRepolish reads the replacements, and nothing shown depends on them,
    // so storing them emits no changed().
    replacements_ = std::move(replacements);
}

void SessionPaneModel::setCanExport(bool canExport)
{
    if (canExport == canExport_)
        return;
    canExport_ = canExport;
    emit changed();
}

void SessionPaneModel::setExporting(bool exporting)
{
    if (exporting == exporting_)
        return;
    exporting_ = exporting;
    emit changed();
}

void SessionPaneModel::setMode(TranscriptMode mode)
{
    if (mode == mode_)
        return;
    mode_ = mode;
    emit changed();
}

bool SessionPaneModel::hasPolish() const
{
    return !session_->polishedText().empty();
}

const std::string& SessionPaneModel::displayedText() const
{
    // With no polish the raw transcript is shown whatever the mode. For example, diff mode on a
    // take with an empty polishedText still returns rawTranscript. The result is a reference into
    // the take.
    return hasPolish() && mode_ != TranscriptMode::original ? session_->polishedText() : session_->rawTranscript();
}

bool SessionPaneModel::canPolish() const
{
    // A take with no preferences yet, or an empty raw transcript, can never polish. Otherwise the
    // apple provider needs no model id, and any other provider needs a selected polish model.
    if (!preferences_ || session_->rawTranscript().empty())
        return false;
    return preferences_->polishProviderChoice() == PolishProvider::apple ||
        preferences_->selectedPolishModelID().has_value();
}

std::vector<Style> SessionPaneModel::repolishStyles() const
{
    std::vector<Style> out;
    // With no preferences yet, no Style is treated as deleted. Styles without a promptProfile are
    // dropped, so they never appear in the menu.
    for (Style& style : StyleRoster::styles(customStyles_.results(), preferences_ ? preferences_->deletedStyleIDs()
                                                                                  : std::unordered_set<StyleID>{}))
        if (style.promptProfile)
            out.push_back(std::move(style));
    return out;
}

std::string SessionPaneModel::repolishTitle() const
{
    // A running polish wins over the take's state, so the title reads "Polishing…" even on a take
    // that already has a polish.
    if (vm_->isPolishing())
        return "Polishing\u2026";
    return hasPolish() ? "Re-polish" : "Polish";
}

bool SessionPaneModel::repolishEnabled() const
{
    return canPolish() && !vm_->isPolishing();
}

std::vector<std::string> SessionPaneModel::crumb() const
{
    const DictationSession& take = *session_;
    // The first four parts are always date, time, duration and Style name. The status is appended
    // only when it differs from the Style name: a Verbatim take under the Verbatim Style gives
    // four parts, while a polished take under a Style named Email gives five, ending in
    // "Polished".
    std::vector<std::string> parts{historyDateFormatter().string(take.createdAt()),
                                   historyTimeFormatter().string(take.createdAt()), formatDuration(take.duration()),
                                   take.styleDisplayName()};
    // A take kept verbatim under the Verbatim Style says so once.
    if (std::string status = statusWord(take); status != parts.back())
        parts.push_back(std::move(status));
    return parts;
}

std::optional<std::string> SessionPaneModel::fallbackNote() const
{
    return fallbackNote(*session_);
}

std::vector<std::pair<std::string, std::string>> SessionPaneModel::stats() const
{
    const DictationSession& take = *session_;
    // WORDS counts the text currently shown, so switching between original and polished can change
    // it while the other figures stay put.
    return {{"WORDS", std::to_string(splitWords(displayedText()).size())},
            {"DURATION", formatDuration(take.duration())},
            {"MODEL", transcriptionModelLabel(take.sttModelID(), registry_)},
            {"POLISH", polishModelLabel(take.polishModelID(), registry_)}};
}

const std::vector<TranscriptDiff::Segment>& SessionPaneModel::diffRuns() const
{
    const std::string& original = session_->rawTranscript();
    const std::string& polished = session_->polishedText();
    // The cache holds copies of both texts and compares them on each call. A string compare is
    // cheaper than a new diff, and diffComputations_ rises once per new pair.
    if (!diffTexts_ || diffTexts_->first != original || diffTexts_->second != polished) {
        diffTexts_.emplace(original, polished);
        diffRuns_ = TranscriptDiff::segments(original, polished);
        ++diffComputations_;
    }
    return diffRuns_;
}

void SessionPaneModel::startRepolish(const Style& style)
{
    // These checks repeat what repolishEnabled shows, so a click from a stale menu does nothing.
    if (!preferences_ || !canPolish() || vm_->isPolishing())
        return;
    vm_->startRepolish(preferences_, replacements_, style, context_);
    // The re-polish carries on after the pane and writes onto its own take: it holds the view model until it ends.
    platform::startIn(tasks_, [vm = vm_, running = vm_->polishTask()](std::stop_token) -> QCoro::Task<void> {
        try {
            auto ended = running.value();
            co_await std::move(ended);
        } catch (...) {
            // Its outcome is the view model's to record.
        }
    });
}

bool SessionPaneModel::canCopy() const
{
    return !displayedText().empty();
}

void SessionPaneModel::copyDisplayedText()
{
    if (!canCopy())
        return;
    // One claim: a clear first would leave a moment with no owner for a clipboard manager to refill.
    clipboard_.setText(displayedText());
}

std::string SessionPaneModel::statusWord(const DictationSession& take)
{
    // Checks run in this order: skipped, then fell back, then empty. A take with polishSkipped set
    // and an empty polishedText reads "Verbatim", not "Draft". Unset optionals count as false.
    if (take.polishSkipped().value_or(false))
        return "Verbatim";
    if (take.polishDidFallBack().value_or(false))
        return "Raw";
    if (take.polishedText().empty())
        return "Draft";
    return "Polished";
}

std::string SessionPaneModel::transcriptionModelLabel(const std::string& sttModelID, ModelRegistry& registry)
{
    // An empty id gives an em dash, the fixed speech id gets its own label, and any other id gets
    // the registry's name or, failing that, the id itself.
    if (sttModelID.empty())
        return "\u2014";
    if (sttModelID == "apple-speech")
        return "Apple Speech";
    return registry.displayName(sttModelID).value_or(sttModelID);
}

std::string SessionPaneModel::polishModelLabel(const std::optional<std::string>& polishModelID,
                                               ModelRegistry& registry)
{
    // A take with no polish model id reads "None", unlike the em dash used for an empty
    // transcription model.
    if (!polishModelID)
        return "None";
    if (*polishModelID == "apple-foundation-model")
        return "Apple Intelligence";
    return registry.displayName(*polishModelID).value_or(*polishModelID);
}

std::optional<std::string> SessionPaneModel::fallbackNote(const DictationSession& take)
{
    using R = PolishFallbackReason;
    // A re-polish that fell back leaves the earlier polish on the take and records only why it fell back.
    if (!take.polishDidFallBack().value_or(false)) {
        // Without a fall-back, a note appears only when an earlier polish is still shown and a
        // reason or detail was recorded for the failed re-polish. For example, a polished take
        // whose re-polish timed out reads "The last re-polish fell back — showing the earlier
        // polish. Polishing took too long."
        if (take.polishedText().empty() || (!take.polishFallbackReason() && !take.polishFallbackDetail()))
            return std::nullopt;
        std::string why;
        if (take.polishFallbackDetail()) {
            why = *take.polishFallbackDetail();
        } else {
            const auto reason = take.fallbackReason();
            // An unset reason is switched as emptyOutput, which has no case of its own, so it
            // reaches default. There the unset reason yields the generic "couldn't be verified"
            // sentence.
            switch (reason.value_or(R::emptyOutput)) {
            case R::answeredInstead: why = "The model answered your words instead of cleaning them."; break;
            case R::truncated:
            case R::timedOut: why = "Polishing took too long."; break;
            case R::cancelled: why = "Polishing was cancelled."; break;
            case R::overflow: why = "The transcript was too long to polish."; break;
            case R::engineUnavailable: why = "The polish engine couldn't run."; break;
            // The checks' own words, as the Style preview says them.
            default: why = reason ? fallbackReasonSentence(*reason) : "Its result couldn't be verified."; break;
            }
        }
        return "The last re-polish fell back \u2014 showing the earlier polish. " + why;
    }
    // When the polish itself fell back, a recorded detail is returned alone, with no prefix.
    // Otherwise the sentence is chosen by reason, and truncated and timedOut share one sentence.
    if (take.polishFallbackDetail())
        return *take.polishFallbackDetail();
    switch (take.fallbackReason().value_or(R::emptyOutput)) {
    case R::answeredInstead:
        return "The model answered your words instead of cleaning them \u2014 showing your corrected transcript.";
    case R::truncated:
    case R::timedOut: return "Polishing took too long \u2014 showing your corrected transcript.";
    case R::cancelled: return "Polishing cancelled \u2014 showing your corrected transcript.";
    case R::overflow: return "Too long to polish \u2014 showing your corrected transcript instead.";
    case R::engineUnavailable: return "The polish engine couldn't run \u2014 showing your corrected transcript.";
    default: return "Showing your corrected transcript \u2014 the polished version couldn't be verified.";
    }
}

} // namespace parlane
