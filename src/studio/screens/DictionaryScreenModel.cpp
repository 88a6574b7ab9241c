/*
 * Implements the Dictionary screen's model. A live query of replacements, sorted newest first,
 * feeds every derived getter, and each getter recomputes on every call from the query results, the
 * search, the selection and the draft. Operations change that state and emit changed, and the
 * query's own changed signal is passed on as well. Choosing an entry, starting a draft or leaving
 * goes through askFirst, which parks the action in pendingLeave_ while an unsaved edit exists;
 * answerLeave then saves, discards or cancels before running it. Saves and deletes write through
 * the context, swallow store errors and rerun the query.
 */
#include "studio/screens/DictionaryScreenModel.h"

#include "platform/language/UnicodeText.h"
#include "platform/store/StoreError.h"
#include "studio/screens/HistoryFormatters.h"

#include <algorithm>

namespace parlane {
namespace {

// Only exactly 1 takes the singular: 1 gives "applied 1 time", while 0 or 12 give "times"; callers
// keep counts below 1 out where they show something else.
std::string appliedText(std::int64_t n)
{
    return "applied " + std::to_string(n) + (n == 1 ? " time" : " times");
}

} // namespace

std::string DictionarySelection::key() const
{
    // A saved selection without an id gives "saved:" with nothing after it; the return after the
    // switch also catches a kind outside the enum.
    switch (kind) {
    case Kind::saved: return "saved:" + (id ? id->toString() : std::string());
    case Kind::draft: return "draft";
    case Kind::nothing: break;
    }
    return "nothing";
}

// The query sorts by createdAt in reverse, so results() lists the newest first. Relaying its
// changed signal redraws views when the store changes under the screen.
DictionaryScreenModel::DictionaryScreenModel(platform::ModelContext& context, QObject* parent)
    : QObject(parent), context_(context),
      replacements_(context,
                    platform::FetchDescriptor<WordReplacement>().sortBy("createdAt", platform::SortOrder::reverse))
{
    connect(&replacements_, &LiveQueryBase::changed, this, &DictionaryScreenModel::changed);
}

ReplacementList DictionaryScreenModel::filteredReplacements() const
{
    // The search is trimmed and lowercased once; a blank search such as "  " returns the whole
    // list unfiltered.
    const std::string query = platform::unicode::lowercased(platform::unicode::trimWhitespaceAndNewlines(search_));
    if (query.empty())
        return replacements_.results();
    ReplacementList out;
    // Case-insensitive substring match on either word: "ost" keeps holster → roster through both
    // sides. Entries keep the query's order.
    for (const auto& entry : replacements_.results())
        if (platform::unicode::lowercased(entry->originalWord()).find(query) != std::string::npos ||
            platform::unicode::lowercased(entry->replacementWord()).find(query) != std::string::npos)
            out.push_back(entry);
    return out;
}

std::shared_ptr<WordReplacement> DictionaryScreenModel::selectedReplacement() const
{
    // Resolves only a saved selection with an id, by looking the id up in the current results. So
    // a removed entry yields null even while selection_ still names it.
    if (selection_.kind != DictionarySelection::Kind::saved || !selection_.id)
        return nullptr;
    for (const auto& entry : replacements_.results())
        if (entry->id() == *selection_.id)
            return entry;
    return nullptr;
}

bool DictionaryScreenModel::showsEditor() const
{
    switch (selection_.kind) {
    case DictionarySelection::Kind::draft: return true;
    // A saved selection whose entry is gone shows no editor, so the pane falls back to the empty
    // state.
    case DictionarySelection::Kind::saved: return selectedReplacement() != nullptr;
    case DictionarySelection::Kind::nothing: break;
    }
    return false;
}

std::optional<DraftIssue> DictionaryScreenModel::draftIssue() const
{
    // heard is copied into a string because it can be returned inside the duplicate issue; meant
    // only needs a view for the emptiness check.
    const std::string heard(platform::unicode::trimWhitespaceAndNewlines(draft_.hears));
    const std::string_view meant = platform::unicode::trimWhitespaceAndNewlines(draft_.meant);
    if (heard.empty() || meant.empty())
        return DraftIssue{DraftIssue::Kind::emptySide, {}};
    // The selected entry is skipped, so editing an entry never clashes with its own source word; a
    // new draft has no selected entry and is checked against all of them.
    const auto selected = selectedReplacement();
    for (const auto& entry : replacements_.results()) {
        if (selected && entry->id() == selected->id())
            continue;
        // The draft's caseSensitive flag decides the comparison; the first clash wins, and its
        // trimmed word goes into the issue.
        if (entry->hasSameSource(heard, draft_.caseSensitive))
            return DraftIssue{DraftIssue::Kind::duplicate, heard};
    }
    return std::nullopt;
}

bool DictionaryScreenModel::hasChanges() const
{
    const auto selected = selectedReplacement();
    // Without a selected entry (a new draft or a vanished one) there is always something to save.
    // Otherwise the draft is compared with one rebuilt from the stored entry.
    return !selected || draft_ != ReplacementDraft::from(*selected);
}

std::string DictionaryScreenModel::saveHelp() const
{
    // An issue's message comes before the changes text, so a draft with an issue never reads as
    // ready to save.
    if (const auto issue = draftIssue())
        return ReplacementDraft::duplicateMessage(*issue);
    return hasChanges() ? "Save this replacement." : "No changes to save.";
}

std::vector<std::string> DictionaryScreenModel::usageCrumb() const
{
    const auto selected = selectedReplacement();
    // A missing, zero or negative hit count gives no crumb at all, even when a last-match date
    // exists.
    if (!selected || selected->hitCount().value_or(0) <= 0)
        return {};
    std::vector<std::string> parts{appliedText(*selected->hitCount())};
    if (selected->lastMatchedAt())
        parts.push_back("last matched " + historyDateFormatter().string(*selected->lastMatchedAt()));
    return parts;
}

DictionaryScreenModel::EmptyState DictionaryScreenModel::emptyState() const
{
    // Three cases in order: an empty store explains what a replacement is, a search with no hits
    // says nothing matches, and otherwise the pane waits for a pick.
    if (replacements_.results().empty())
        return {"character.book.closed", "No replacements yet",
                "A replacement fixes a word transcription keeps mishearing. Say “roster” and get “holster” every "
                "time? Add holster → roster once, and every dictation after it says roster."};
    if (filteredReplacements().empty())
        return nothingMatches("replacement", search_);
    return {"character.book.closed", "Nothing selected", "Pick a replacement from the list to edit it."};
}

std::string DictionaryScreenModel::rowMeta(const WordReplacement& replacement)
{
    const std::int64_t n = replacement.hitCount().value_or(0);
    return n < 1 ? "never applied" : appliedText(n);
}

std::string DictionaryScreenModel::editorTitle(const ReplacementDraft& draft)
{
    // Only spaces and tabs count as blank here, and the title keeps the untrimmed typed text; "
    // roster" keeps its leading space.
    return platform::unicode::trimSpacesAndTabs(draft.meant).empty() ? std::string("New replacement") : draft.meant;
}

std::string DictionaryScreenModel::displayWord(const std::string& word)
{
    const std::string_view trimmed = platform::unicode::trimWhitespaceAndNewlines(word);
    return trimmed.empty() ? "…" : std::string(trimmed);
}

void DictionaryScreenModel::setSearch(std::string search)
{
    // An equal value returns early, so a no-op emits no changed.
    if (search == search_)
        return;
    search_ = std::move(search);
    emit changed();
}

void DictionaryScreenModel::setDraft(ReplacementDraft draft)
{
    if (draft == draft_)
        return;
    draft_ = std::move(draft);
    emit changed();
}

void DictionaryScreenModel::startNewDraft()
{
    // Selection, draft and search are reset together under one changed, and only once askFirst
    // lets the action run.
    askFirst([this] {
        selection_ = DictionarySelection::draft();
        draft_ = {};
        search_.clear();
        emit changed();
    });
}

void DictionaryScreenModel::select(const WordReplacement& replacement)
{
    // The selected row clicked again keeps the edit.
    if (selection_ == DictionarySelection::saved(replacement.id()))
        return;
    // The id is captured by value because the lambda may run later from answerLeave. If the entry
    // is gone by then, nothing changes and no signal fires.
    askFirst([this, id = replacement.id()] {
        // Looked up again: the entry may have gone while the question was up.
        for (const auto& entry : replacements_.results())
            if (entry->id() == id) {
                selection_ = DictionarySelection::saved(id);
                draft_ = ReplacementDraft::from(*entry);
                emit changed();
                return;
            }
    });
}

void DictionaryScreenModel::leave(std::function<void()> go)
{
    askFirst(std::move(go));
}

bool DictionaryScreenModel::holdsUnsavedEdit() const
{
    switch (selection_.kind) {
    // A draft counts as unsaved once it differs from a default-built draft, so any typed text or
    // switched flag counts.
    case DictionarySelection::Kind::draft: return draft_ != ReplacementDraft{};
    // A saved selection whose entry has vanished holds nothing to lose.
    case DictionarySelection::Kind::saved: return selectedReplacement() && hasChanges();
    case DictionarySelection::Kind::nothing: break;
    }
    return false;
}

void DictionaryScreenModel::askFirst(std::function<void()> then)
{
    // While a question is already up, the newer action replaces the parked one without a new check
    // or signal; at most one action waits.
    if (pendingLeave_) {
        pendingLeave_ = std::move(then);
        return;
    }
    // With nothing to lose the action runs at once. Otherwise it is parked, and changed lets the
    // view show the question, since asksToSave now reads true.
    if (!holdsUnsavedEdit()) {
        then();
        return;
    }
    pendingLeave_ = std::move(then);
    emit changed();
}

std::string DictionaryScreenModel::leaveTitle() const
{
    const auto selected = selectedReplacement();
    // An existing entry is named by its stored replacement word, not by the edited draft; a new
    // one takes its editor title, as in "Save changes to New replacement?".
    return "Save changes to " + (selected ? displayWord(selected->replacementWord()) : editorTitle(draft_)) + "?";
}

void DictionaryScreenModel::answerLeave(UnsavedEditAnswer answer)
{
    // An answer with no question pending is ignored.
    if (!pendingLeave_)
        return;
    // The action is taken out first, so asksToSave reads false in every changed emitted below.
    const auto then = std::exchange(pendingLeave_, nullptr);
    if (answer == UnsavedEditAnswer::save) {
        save();
        // If save refused, for example over a duplicate, the edit is still held. The answer then
        // turns into cancel and the parked action is dropped.
        if (holdsUnsavedEdit())
            answer = UnsavedEditAnswer::cancel;
    }
    if (answer == UnsavedEditAnswer::cancel) {
        emit changed();
        return;
    }
    if (answer == UnsavedEditAnswer::discard) {
        const auto selected = selectedReplacement();
        // Discard resets the draft to the stored entry, or to a blank draft for a new one, before
        // the action runs.
        draft_ = selected ? ReplacementDraft::from(*selected) : ReplacementDraft{};
        emit changed();
    }
    then();
}

void DictionaryScreenModel::deleteReplacement(const std::shared_ptr<WordReplacement>& replacement)
{
    if (!replacement)
        return;
    // Deleting the selected entry first clears the selection and the draft, so the editor never
    // points at a removed entry.
    if (const auto selected = selectedReplacement(); selected && selected->id() == replacement->id()) {
        selection_ = DictionarySelection::nothing();
        draft_ = {};
    }
    // An object already marked deleted is only unselected: it is not removed or saved again,
    // though changed still fires.
    if (!replacement->isDeleted()) {
        context_.remove(replacement);
        saveQuietly();
        // The list follows at once rather than a turn later.
        replacements_.rerun();
    }
    emit changed();
}

void DictionaryScreenModel::save()
{
    // canSave needs no draft issue and some change; otherwise save does nothing and emits nothing.
    if (!canSave())
        return;
    if (const auto selected = selectedReplacement()) {
        // An existing entry is updated in place from the draft. A new one is built and inserted,
        // then becomes the saved selection, so the draft turns into the edit of that entry.
        draft_.apply(*selected);
    } else {
        const auto made = draft_.makeReplacement();
        context_.insert(made);
        selection_ = DictionarySelection::saved(made->id());
    }
    saveQuietly();
    // The new entry is listed (and chosen) at once rather than a turn later.
    replacements_.rerun();
    emit changed();
}

void DictionaryScreenModel::saveQuietly()
{
    // A failed save keeps the changes in the context; no message.
    try {
        context_.save();
    } catch (const platform::StoreError&) {
    }
}

} // namespace parlane
