#pragma once
// The Behaviors screen: the three groups in the list column; the pane with "Reset to defaults", the crumb, one
// section per group (its permission banner while that permission is missing, its switches, its note), the
// updates panel and the closing note; the reset question. State is loaded each time the screen is shown and
// the permissions are read again whenever the application becomes active. The widget maps
// BehaviorsScreenModel onto the kit and forwards events.

#include "studio/screens/BehaviorsScreenModel.h"

#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include <map>

namespace parlane {

class AccessibilityPermissionBanner;
class DetailPane;
class FunctionRowSource;
class ListColumn;
class ListRows;
class MicrophonePermissionBanner;
class PaneCrumb;
class SoftwareUpdates;
class StudioButton;
class StudioGroup;
class StudioGroupRow;
class StudioNote;
class StudioSwitch;
class UpdatesPanel;

class BehaviorsScreen : public QWidget {
    Q_OBJECT
public:
    // Keeps `behaviors` and `updates`, which outlive it; the permission reads are kept by `tasks` too, when given.
    BehaviorsScreen(platform::ModelContext& context, BehaviorSettings& behaviors, platform::LoginItem loginItem,
                    SoftwareUpdates& updates, PermissionReads reads, platform::TaskScope* tasks = nullptr,
                    QWidget* parent = nullptr);
    ~BehaviorsScreen() override;

    BehaviorsScreenModel& model() { return model_; }

    ListColumn* listColumn() const { return list_; }
    ListRows* groupRows() const { return groupRows_; }
    DetailPane* pane() const { return pane_; }
    StudioButton* resetButton() const { return reset_; }
    PaneCrumb* crumb() const { return crumb_; }
    // The section of a group (the scroll target) and its box of switches.
    QWidget* section(BehaviorGroup group) const { return sections_.at(group); }
    StudioGroup* groupBox(BehaviorGroup group) const { return groupBoxes_.at(group); }
    // A behaviour's row and switch, by its title.
    StudioGroupRow* row(const std::string& title) const { return rows_.at(title).row; }
    StudioSwitch* switchOf(const std::string& title) const { return rows_.at(title).toggle; }
    MicrophonePermissionBanner* microphoneBanner() const { return microphoneBanner_; }
    AccessibilityPermissionBanner* accessibilityBanner() const { return accessibilityBanner_; }
    UpdatesPanel* updatesPanel() const { return updates_; }
    StudioNote* closingNote() const { return closingNote_; }
    QMessageBox* resetAlert() const { return alert_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    struct Row {
        Behavior behavior;
        StudioGroupRow* row;
        StudioSwitch* toggle;
    };

    QWidget* makeSection(BehaviorGroup group);
    void render();
    void scrollToGroup(BehaviorGroup group);

    BehaviorsScreenModel model_;
    ListColumn* list_;
    FunctionRowSource* groupSource_;
    ListRows* groupRows_;
    DetailPane* pane_;
    StudioButton* reset_;
    PaneCrumb* crumb_;
    MicrophonePermissionBanner* microphoneBanner_ = nullptr;
    AccessibilityPermissionBanner* accessibilityBanner_ = nullptr;
    UpdatesPanel* updates_;
    StudioNote* closingNote_;
    std::map<BehaviorGroup, QWidget*> sections_;
    std::map<BehaviorGroup, StudioGroup*> groupBoxes_;
    std::map<std::string, Row> rows_;
    QPointer<QMessageBox> alert_;
};

} // namespace parlane
