#pragma once
// The Models screen: the engines for transcription and polish in the list column, and the shown engine's pane
// (or an empty state) with its toolbar buttons, crumb, summary, licence line, download bar, messages, figures
// and disk footer. The pane is built anew only when the shown engine's id changes; everything else follows
// the model as it publishes. The widget maps ModelsScreenModel onto the kit and forwards events.

#include "catalog/ModelStoreViewModel.h"
#include "platform/async/TaskHandle.h"
#include "studio/screens/ModelsScreenModel.h"

#include <QWidget>

#include <optional>

#include <map>
#include <vector>

namespace parlane {

class DiskFooter;
class DownloadBar;
class DataRowSource;
class InlineMessage;
class LicenseLine;
class ListColumn;
class ListRows;
class SectionLabel;
class PaneCrumb;
class PaneHost;
class PaneStats;
class PaneToolbarTitle;
class StudioButton;
class StudioNote;

class ModelsScreen : public QWidget {
    Q_OBJECT
public:
    // What the pane holds now; members the state does not call for are null or hidden.
    struct Pane {
        PaneToolbarTitle* title = nullptr;
        StudioButton* setup = nullptr;
        QWidget* buttonBar = nullptr;
        std::vector<StudioButton*> buttons;
        std::vector<ModelsScreenModel::Button> shownButtons;
        PaneCrumb* crumb = nullptr;
        StudioNote* summary = nullptr;
        LicenseLine* license = nullptr;
        DownloadBar* downloadBar = nullptr;
        InlineMessage* stalled = nullptr;
        InlineMessage* failure = nullptr;
        InlineMessage* unavailable = nullptr;
        InlineMessage* notice = nullptr;
        PaneStats* stats = nullptr;
        DiskFooter* footer = nullptr;
        // The state the pane showed last, and whether a download ended since, to say where a download went.
        std::optional<EngineInstallState::Kind> shownKind;
        bool downloadEnding = false;
        // Whether the pane showed its engine in use last.
        std::optional<bool> shownInUse;
    };

    // Keeps `store`, which outlives it.
    ModelsScreen(platform::ModelContext& context, ModelStoreViewModel& store, ModelsScreenModel::Services services,
                 QWidget* parent = nullptr);
    ~ModelsScreen() override;

    ModelsScreenModel& model() { return model_; }
    ListColumn* listColumn() const { return list_; }
    SectionLabel* sectionLabel(EngineRole role) const { return sections_.at(role).label; }
    ListRows* rows(EngineRole role) const { return sections_.at(role).rows; }
    PaneHost* paneHost() const { return host_; }
    const Pane& pane() const { return pane_; }
    // The appearance task of the latest showing.
    const platform::TaskHandle<void>& appearance() const { return appearance_; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    struct Section {
        SectionLabel* label = nullptr;
        DataRowSource* source = nullptr;
        ListRows* rows = nullptr;
        std::vector<Engine> shown;
    };

    void render();
    void renderList();
    void renderPane();
    QWidget* makeEmptyPane();
    QWidget* makePane(const Engine& engine);
    void updatePane(const Engine& engine);
    void updateButtons(const Engine& engine);
    StudioButton* makeButton(const ModelsScreenModel::Button& spec, const std::string& id);
    // Says a download starting, failing or ending in the pane that shows it.
    void sayDownload(EngineInstallState::Kind now);
    // Says the pane's engine coming into use.
    void sayInUse(bool inUse);

    ModelsScreenModel model_;
    ListColumn* list_;
    std::map<EngineRole, Section> sections_;
    PaneHost* host_;
    Pane pane_;
    platform::TaskHandle<void> appearance_;
};

} // namespace parlane
