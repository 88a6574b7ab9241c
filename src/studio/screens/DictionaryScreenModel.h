#pragma once
// The Dictionary screen's state and operations, without a display: the entries (newest first) through a live
// query, the search, what the pane shows (a stored entry, nothing, or a new draft), the draft with its check,
// saving and deleting, and the texts of rows, empty states and the usage crumb.

#include "model/WordReplacement.h"
#include "platform/base/Uuid.h"
#include "platform/store/ModelContext.h"
#include "kit/LiveQuery.h"
#include "studio/screens/ReplacementDraft.h"

#include <QObject>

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

    struct EmptyState {
        std::string symbol;
        std::string title;
        std::string message;
    };
    EmptyState emptyState() const;
    // "never applied", "applied 1 time", "applied 12 times".
    static std::string rowMeta(const WordReplacement& replacement);
    // The word trimmed; "…" when nothing is left.
    static std::string displayWord(const std::string& word);

    // Operations.
    void setSearch(std::string search);
    void setDraft(ReplacementDraft draft);
    void startNewDraft();
    void select(const WordReplacement& replacement);
    void deleteReplacement(const std::shared_ptr<WordReplacement>& replacement);
    void save();
    void submit() { save(); }

signals:
    // Something the screen shows may have changed.
    void changed();

private:
    void saveQuietly();

    platform::ModelContext& context_;
    LiveQuery<WordReplacement> replacements_;
    DictionarySelection selection_;
    ReplacementDraft draft_;
    std::string search_;
};

} // namespace parlane
