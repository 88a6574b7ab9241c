#pragma once
// The Styles screen's state and operations, without a display: the Style list (shipped Styles, the user's
// Styles, Verbatim) with their usage, the selection, the draft being edited, the delete question, and the
// toolbar's operations (make default, delete, duplicate, restore, save as copy, save). It follows the
// preferences, the user's Styles and the takes through live queries.

#include "catalog/StyleEngineOption.h"
#include "model/CustomStyle.h"
#include "model/DictationSession.h"
#include "model/PolishEngineAvailability.h"
#include "model/Style.h"
#include "model/StyleDraft.h"
#include "model/UserPreferences.h"
#include "platform/store/ModelContext.h"
#include "polish/StylePreviewRunner.h"
#include "kit/LiveQuery.h"
#include "studio/screens/UnsavedEdit.h"

#include <QObject>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace parlane {

class StylesScreenModel : public QObject {
    Q_OBJECT
public:
    struct Usage {
        int count = 0;
        std::optional<platform::TimePoint> last;
    };
    // Another Style, a new one or leaving the screen chosen over an edit not saved yet: `then` goes on once the
    // edit is saved or discarded.
    struct PendingSwitch {
        Style edited;
        std::function<void()> then;
    };
    using SwitchAnswer = UnsavedEditAnswer;

    static constexpr std::string_view restoreHelp =
        "Puts back the description, instructions and switches this style ships with. Press Save afterwards to keep it.";

    // A null engine is one the preview does not have; a preview is kept by `tasks` too, when given. Keeps
    // `registry`, which outlives it.
    StylesScreenModel(platform::ModelContext& context, ModelRegistry& registry, PolishRehearsal::Engines engines = {},
                      platform::TaskScope* tasks = nullptr, QObject* parent = nullptr);

    // State.
    const std::optional<StyleID>& selectedID() const { return selectedID_; }
    const StyleDraft& draft() const { return draft_; }
    const std::optional<Style>& pendingDeletion() const { return pendingDeletion_; }
    const std::optional<PendingSwitch>& pendingSwitch() const { return pendingSwitch_; }
    const PolishEngineAvailability& engineAvailability() const { return engineAvailability_; }

    // Derived on every use.
    std::shared_ptr<UserPreferences> preferences() const;
    StyleID defaultStyleID() const;
    std::vector<Style> styles() const;
    std::optional<Style> selectedStyle() const;
    Usage usage(const Style& style) const;
    // "<count> uses · custom" or "<count> uses · bundled" ("1 use · …").
    std::string meta(const Style& style) const;

    // Operations. Over unsaved changes, choosing another Style or a new one asks first (`pendingSwitch`); choosing
    // the selected Style again changes nothing.
    void appear();
    void select(const std::optional<Style>& style);
    void newStyle();
    // Leaving the screen: `go` runs at once without unsaved changes, else once they are saved or discarded. Asked
    // again while the question is up, the newer `go` takes the place of what was asked before.
    void leave(std::function<void()> go);
    // Whether the selected Style has unsaved changes (before a first choice the draft is no edit).
    bool holdsUnsavedEdit() const;
    void makeDefault(const Style& style);
    void deleteStyle(const Style& style);
    std::string deleteMessage(const Style& style) const;
    std::string restoreTitle() const;
    // Whether the restore footer shows: a preferences row hides some shipped Styles.
    bool showsRestoreFooter() const;
    void restoreDeletedStyles();

    // The delete question: asked, then answered (Delete) or dropped (Cancel, or closed otherwise).
    void askToDelete(const Style& style);
    void confirmDeletion();
    void cancelDeletion();

    // The question of unsaved changes: Save keeps them and goes on (a draft that cannot be saved stays), Discard
    // puts the stored Style back into the draft and goes on, Cancel (or closing it otherwise) stays on the edited
    // Style with its changes.
    bool hasUnsavedChanges(const Style& style) const;
    std::string switchTitle() const;
    void answerSwitch(SwitchAnswer answer);

    // Drafts and saving.
    std::string sampleText(const Style& style) const;
    StyleSaveKind saveKind(const Style& style) const;
    bool canSaveAsCopy(const Style& style) const;
    bool canRestoreShipped(const Style& style) const;
    std::string saveHelp(const Style& style) const;
    // Whether the draft was written into the Style.
    bool save(const Style& style);
    void saveAsCopy(const Style& style);
    void duplicate(const Style& style);
    void restoreShipped(const Style& style);
    // The name field's edits.
    void setDraftName(std::string name);
    void setDraft(StyleDraft draft);
    void setAllowance(StyleAllowance allowance, bool on);

    // The editor.
    // "custom"/"bundled", "used N time(s)" or "never used", and "last used <medium date>" when known.
    std::vector<std::string> usageCrumb(const Style& style) const;
    // The engine menu: the choices for the engines that can polish now, and always one for the draft's engine.
    std::vector<StyleEngineOption> engineOptions() const;
    // What the draft's engine choice means, under the menu.
    std::string engineNote() const;
    // The id of the menu entry shown as chosen, and the choice of an entry by its id.
    std::string engineTag() const;
    void pickEngine(const std::string& tag);
    // The note that Save would overwrite a Style that ships with the app; absent unless it would.
    std::optional<std::string> overwriteNote(const Style& style) const;

    // The preview.
    StylePreviewRunner& preview() { return preview_; }
    const StylePreviewRunner& preview() const { return preview_; }
    // The Style a preview run uses: the selected one with the draft's instructions, allowances, normalise flag
    // and engine; a Style without a profile (Verbatim) as it is.
    Style previewStyle(const Style& style) const;
    // The sample holds something besides white space and line breaks.
    bool canRunPreview() const;
    // A shown result no longer matches the Style a run would use now.
    bool previewIsStale(const Style& style) const;
    // Runs the preview on the draft's sample as it stands, with the first preferences row.
    void runPreview(const Style& style);
    // The snapshot of engines that can polish; replaced by tests.
    void setAvailabilitySource(std::function<PolishEngineAvailability()> source) { availability_ = std::move(source); }

signals:
    // Something the screen shows may have changed (a store change or a change of state).
    void changed();
    // `newStyle` made the Style `id` and selects it next: its name is what the user types next.
    void styleCreated(const StyleID& id);

private:
    // Shows `style` with a fresh draft, whatever the draft held.
    void show(const Style& style);
    void makeNewStyle();
    // Saves `row`, a Style made here, and shows it.
    void showInserted(const std::shared_ptr<CustomStyle>& row);
    // Runs `then` at once without unsaved changes of the selected Style, else asks first.
    void askFirst(std::function<void()> then);
    // The selected Style when it has unsaved changes.
    std::optional<Style> editedStyle() const;
    void saveQuietly();
    std::shared_ptr<CustomStyle> customRow(const StyleID& id) const;
    // A new user's Style row from the draft; `forkedFrom` as given.
    void insertCopy(const StyleDraft& draft, std::optional<std::string> forkedFrom);
    void resetPreview();

    platform::ModelContext& context_;
    LiveQuery<UserPreferences> prefsArray_;
    LiveQuery<CustomStyle> customStyles_;
    LiveQuery<DictationSession> sessions_;
    std::optional<StyleID> selectedID_;
    StyleDraft draft_;
    std::optional<Style> pendingDeletion_;
    std::optional<PendingSwitch> pendingSwitch_;
    ModelRegistry& registry_;
    PolishEngineAvailability engineAvailability_;
    StylePreviewRunner preview_;
    std::function<PolishEngineAvailability()> availability_;
    // Usage per Style id, counted once per change of the takes.
    mutable std::optional<std::map<std::string, Usage>> usage_;
};

} // namespace parlane
