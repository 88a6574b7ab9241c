#pragma once
// The History screen: the takes, newest first, with the search field and the count; the chosen take's pane
// (or an empty state); the delete question and the export failure. Rows are painted from the model's
// filtered takes, no widget per row. The widget maps HistoryScreenModel onto the kit and forwards events.

#include "dictation/PolishEngines.h"
#include "studio/screens/HistoryScreenModel.h"

#include <QMessageBox>
#include <QPointer>
#include <QWidget>

namespace parlane {

namespace platform {
class Clipboard;
class HotKeyKit;
class TaskScope;
}

class ModelRegistry;
class ListColumn;
class ListRows;
class ListSearchField;
class PaneHost;

class HistoryScreen : public QWidget {
    Q_OBJECT
public:
    // The pane of one take; the take detail pane unless another is given.
    using SessionPaneFactory = std::function<QWidget*(HistoryScreenModel&, const std::shared_ptr<DictationSession>&)>;

    // Keeps the clipboard, the registry and the polish services for the take panes, and the key binds' kit; all
    // outlive it. Exports are first offered in the user's `homeFolder`.
    HistoryScreen(platform::ModelContext& context, platform::Clipboard& clipboard, ModelRegistry& registry,
                  platform::HotKeyKit& hotKeys, PolishEngines engines, const std::filesystem::path& homeFolder,
                  platform::TaskScope* tasks = nullptr, QWidget* parent = nullptr);

    HistoryScreenModel& model() { return model_; }
    void setSessionPaneFactory(SessionPaneFactory factory) { paneFactory_ = std::move(factory); }

    ListColumn* listColumn() const { return list_; }
    ListRows* rows() const { return rows_; }
    ListSearchField* searchField() const { return search_; }
    PaneHost* paneHost() const { return host_; }
    QMessageBox* deleteAlert() const { return deleteAlert_; }
    QMessageBox* exportAlert() const { return exportAlert_; }

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class Rows;

    void render();
    void renderList();
    void renderPane();
    void renderAlerts();
    // The take the question was about goes, said.
    void deleteConfirmed();
    // Once the list no longer holds the take deleted: that it went, and, where nothing is left, what the pane shows in
    // its place, as one message (a reader reads the one notification when it gets to it).
    void sayDeletion();
    bool handleKey(QKeyEvent* event);
    int rowOf(const platform::PersistentIdentifier& identity) const;
    // Where the rows shown, all known, became `known` (all of `count`) by one take that came or went, the rest in
    // order: its row.
    struct OneTake {
        int row;
        bool came;
    };
    std::optional<OneTake> oneTakeMoved(const std::vector<platform::PersistentIdentifier>& known, int count) const;
    void applySearch();

    HistoryScreenModel model_;
    ListColumn* list_;
    ListSearchField* search_;
    Rows* source_;
    ListRows* rows_;
    PaneHost* host_;
    SessionPaneFactory paneFactory_;
    QPointer<QMessageBox> deleteAlert_;
    QPointer<QMessageBox> exportAlert_;
    // What the rows show now: how many, the takes known of them in order, the highlighted row, the read of the takes
    // they came from; and a row activated before its take was known, to choose once it is.
    int shownCount_ = 0;
    std::vector<platform::PersistentIdentifier> shown_;
    int shownSelected_ = -1;
    int pendingRow_ = -1;
    int shownRun_ = -1;
    std::optional<platform::PersistentIdentifier> pendingScroll_;
    // The take deleted, until the list no longer holds it, and its title as it is read.
    std::optional<platform::PersistentIdentifier> deleted_;
    QString deletedTitle_;
    // The field's text not yet searched: keystrokes that queue up while a search runs give one search, the last.
    std::optional<std::string> pendingSearch_;
};

} // namespace parlane
