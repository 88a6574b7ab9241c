#pragma once
// The Styles screen: the Style list with its usage, the add button and the restore footer; the selected
// Style's pane with its toolbar (name, default, delete, duplicate, restore, save as copy, save); the delete
// question and the question of unsaved changes, also when the screen is left. The widget maps StylesScreenModel
// onto the kit and forwards events; the pane is rebuilt only when the selected Style's id changes.

#include "studio/screens/StylesScreenModel.h"
#include "studio/screens/UnsavedEdit.h"

#include <QPointer>
#include <QWidget>

#include <QMessageBox>

namespace parlane {

class DetailPane;
class FunctionRowSource;
class ListColumn;
class ListRows;
class PaneHost;
class PaneNameField;
class PaneToolbarTitle;
class StudioBadge;
class StudioButton;
class StudioNote;
class StyleEditorPane;

class StylesScreen : public QWidget, public UnsavedEdit {
    Q_OBJECT
public:
    // A null engine is one the preview does not have; a preview is kept by `tasks` too, when given. Keeps
    // `registry`, which outlives it.
    StylesScreen(platform::ModelContext& context, ModelRegistry& registry, PolishRehearsal::Engines engines = {},
                 platform::TaskScope* tasks = nullptr, QWidget* parent = nullptr);

    StylesScreenModel& model() { return model_; }
    ListColumn* listColumn() const { return list_; }
    ListRows* rows() const { return rows_; }
    PaneHost* paneHost() const { return host_; }
    // The toolbar's parts, for tests (null when the Style has none).
    struct Toolbar {
        PaneNameField* name = nullptr;
        PaneToolbarTitle* title = nullptr;
        StudioBadge* defaultBadge = nullptr;
        StudioButton* makeDefault = nullptr;
        StudioButton* remove = nullptr;
        StudioButton* duplicate = nullptr;
        StudioButton* restore = nullptr;
        StudioButton* saveAsCopy = nullptr;
        StudioButton* save = nullptr;
        DetailPane* pane = nullptr;
    };
    const Toolbar& toolbar() const { return toolbar_; }
    // The selected Style's editor (null without one).
    StyleEditorPane* editor() const { return editor_; }
    QWidget* restoreFooter() const { return footer_; }
    QMessageBox* deleteAlert() const { return alert_; }
    QMessageBox* switchAlert() const { return switchAlert_; }

    bool holdsUnsavedEdit() const override { return model_.holdsUnsavedEdit(); }
    void askToLeave(std::function<void()> go) override { model_.leave(std::move(go)); }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void render();
    void renderList();
    void renderPane();
    void renderAlert();
    void renderSwitchQuestion();
    QWidget* makePane(const Style& style);
    // Runs `op` with the Style the toolbar shows.
    void withSelected(const std::function<void(const Style&)>& op);

    StylesScreenModel model_;
    ListColumn* list_;
    FunctionRowSource* source_;
    ListRows* rows_;
    QWidget* footer_;
    StudioButton* restoreButton_;
    PaneHost* host_;
    Toolbar toolbar_;
    StyleEditorPane* editor_ = nullptr;
    QPointer<QMessageBox> alert_;
    QPointer<QMessageBox> switchAlert_;
    // A Style just made, whose name field takes the focus when its pane shows (once the store's list holds it).
    std::optional<StyleID> named_;
    std::vector<Style> shown_;
    std::vector<ListRowData> rowData_;
};

} // namespace parlane
