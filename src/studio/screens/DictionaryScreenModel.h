#pragma once
// The Dictionary screen's state and operations, without a display: the entries (newest first) through a live
// query, the search, what the pane shows (a stored entry, nothing, or a new draft), the draft with its check,
// saving and deleting, the question of a draft not saved yet, and the texts of rows, empty states and the usage
// crumb.

#include "model/WordReplacement.h"
#include "platform/base/Uuid.h"
#include "platform/store/ModelContext.h"
#include "kit/LiveQuery.h"
#include "studio/screens/EmptyStateText.h"
#include "studio/screens/ReplacementDraft.h"
#include "studio/screens/UnsavedEdit.h"

#include <QObject>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace parlane {

using ReplacementList = std::vector<std::shared_ptr<WordReplacement>>;

// What the pane shows; equal selections give the same pane.
struct DictionarySelection {
    enum class Kind { saved, nothing, draft };
    Kind kind = Kind::nothing;
    std::optional<platform::Uuid> id; // saved only

    static DictionarySelection saved(platform::Uuid id) { return {Kind::saved, std::move(id)}; }
    static DictionarySelection nothing() { return {}; }
    static DictionarySelection draft() { return {Kind::draft, std::nullopt}; }
    // A text naming the selection (the pane's identity).
    std::string key() const;

    friend bool operator==(const DictionarySelection&, const DictionarySelection&) = default;
};

class DictionaryScreenModel : public QObject {
    Q_OBJECT
public:
    explicit DictionaryScreenModel(platform::ModelContext& context, QObject* parent = nullptr);

    // State.
    const DictionarySelection& selection() const { return selection_; }
    const ReplacementDraft& draft() const { return draft_; }
    const std::string& search() const { return search_; }
    // "Save changes to …?" is up.
    bool asksToSave() const { return static_cast<bool>(pendingLeave_); }

    // Derived.
    const ReplacementList& replacements() const { return replacements_.results(); }
    ReplacementList filteredReplacements() const;
    std::shared_ptr<WordReplacement> selectedReplacement() const;
    bool showsEditor() const;
    std::optional<DraftIssue> draftIssue() const;
    bool hasChanges() const;
    bool canSave() const { return !draftIssue() && hasChanges(); }
    // The Save button's help.
    std::string saveHelp() const;
    // The parts of the editor's crumb ("applied 12 times", "last matched 5 Mar 2025").
    std::vector<std::string> usageCrumb() const;

    using EmptyState = EmptyStateText;
    EmptyState emptyState() const;
    // The editor's title: the meant word as typed unless it is only spaces and tabs.
    static std::string editorTitle(const ReplacementDraft& draft);
    // "never applied", "applied 1 time", "applied 12 times".
    static std::string rowMeta(const WordReplacement& replacement);
    // The word trimmed; "…" when nothing is left.
    static std::string displayWord(const std::string& word);

    // Operations. Over an edit not saved yet, choosing another entry or a new one asks first (`asksToSave`);
    // choosing the selected entry again changes nothing.
    void setSearch(std::string search);
    void setDraft(ReplacementDraft draft);
    void startNewDraft();
    void select(const WordReplacement& replacement);
    // Leaving the screen: `go` runs at once without an edit, else once it is saved or discarded. Asked again while
    // the question is up, the newer `go` takes the place of what was asked before.
    void leave(std::function<void()> go);
    // Whether the editor holds an edit that leaving would drop: a changed entry, or a new one with anything typed
    // or switched.
    bool holdsUnsavedEdit() const;
    // The question's title: "Save changes to <the entry's meant word>?", a new one's as its editor names it.
    std::string leaveTitle() const;
    // Save keeps the edit and goes on (one that cannot be saved stays), Discard drops it and goes on, Cancel (or
    // closing the question otherwise) stays with the edit.
    void answerLeave(UnsavedEditAnswer answer);
    void deleteReplacement(const std::shared_ptr<WordReplacement>& replacement);
    void save();
    void submit() { save(); }

signals:
    // Something the screen shows may have changed.
    void changed();

private:
    void saveQuietly();
    // Runs `then` at once without an edit, else asks first.
    void askFirst(std::function<void()> then);

    platform::ModelContext& context_;
    LiveQuery<WordReplacement> replacements_;
    DictionarySelection selection_;
    ReplacementDraft draft_;
    std::string search_;
    std::function<void()> pendingLeave_;
};

} // namespace parlane
