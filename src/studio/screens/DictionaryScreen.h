#pragma once
// The Dictionary screen: the entries with their hit counts, the search, the "unsaved" row of a new draft; the
// replacement editor for the chosen entry or the draft (rebuilt only when the selection changes, patched in
// place while typing), or an empty state; the question of an edit not saved yet, also when the screen is left.
// The widget maps DictionaryScreenModel onto the kit.

#include "studio/screens/DictionaryScreenModel.h"
#include "studio/screens/UnsavedEdit.h"

#include <QMessageBox>
#include <QPointer>
#include <QWidget>

class QLineEdit;

namespace parlane {

class DetailPane;
class FunctionRowSource;
class KitText;
class ListColumn;
class ListRow;
class ListRows;
class ListSearchField;
class PaneCrumb;
class PaneHost;
class PaneToolbarTitle;
class PairTitle;
class StudioButton;
class StudioSwitch;

class DictionaryScreen : public QWidget, public UnsavedEdit {
    Q_OBJECT
public:
    explicit DictionaryScreen(platform::ModelContext& context, QWidget* parent = nullptr);

    DictionaryScreenModel& model() { return model_; }
    ListColumn* listColumn() const { return list_; }
    ListSearchField* searchField() const { return search_; }
    ListRow* unsavedRow() const { return unsaved_; }
    ListRows* rows() const { return rows_; }
    PaneHost* paneHost() const { return host_; }

    // The editor's parts, for tests (all null while the empty state shows).
    struct Editor {
        PaneToolbarTitle* title = nullptr;
        StudioButton* remove = nullptr;
        StudioButton* save = nullptr;
        PairTitle* pair = nullptr;
        PaneCrumb* crumb = nullptr;
        QLineEdit* hears = nullptr;
        QLineEdit* meant = nullptr;
        StudioSwitch* wholeWordsOnly = nullptr;
        StudioSwitch* caseSensitive = nullptr;
        StudioSwitch* applyBeforePolishing = nullptr;
        KitText* issue = nullptr;
        QWidget* issueRow = nullptr;
    };
    const Editor& editor() const { return editor_; }
    QMessageBox* saveQuestion() const { return question_; }

    bool holdsUnsavedEdit() const override { return model_.holdsUnsavedEdit(); }
    void askToLeave(std::function<void()> go) override { model_.leave(std::move(go)); }

private:
    void render();
    void renderList();
    void renderPane();
    void patchEditor();
    void renderQuestion();
    QWidget* makeEditor();
    void editDraft(const std::function<void(ReplacementDraft&)>& edit);
    void startNewDraft();
    void save();
    // Deletes `entry` at once, as its Delete does, and says so (nothing asks first).
    void remove(const std::shared_ptr<WordReplacement>& entry);

    DictionaryScreenModel model_;
    ListColumn* list_;
    ListSearchField* search_;
    ListRow* unsaved_;
    FunctionRowSource* source_;
    ListRows* rows_;
    PaneHost* host_;
    Editor editor_;
    QPointer<QMessageBox> question_;
    ReplacementList shown_;
    std::vector<ListRowData> rowData_;
    // "Add replacement" was pressed and its draft has not had the focus yet (a question may stand first).
    bool addingDraft_ = false;
};

} // namespace parlane
