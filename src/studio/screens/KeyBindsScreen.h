#pragma once
// The Key Binds screen: the three groups in the list column; the pane with "Reset to defaults", the crumb of
// the chosen group, every group's rows and the note; the reset question. Rows are made anew at each change of
// the model's revision and read their chords from the kit then. The widget maps KeyBindsScreenModel onto the
// kit and forwards events.

#include "studio/screens/KeyBindsScreenModel.h"

#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include <map>
#include <optional>
#include <string>

namespace parlane {

class BindRow;
class DetailPane;
class FunctionRowSource;
class ListColumn;
class ListRows;
class PaneCrumb;
class StudioButton;
class StudioGroup;

class KeyBindsScreen : public QWidget {
    Q_OBJECT
public:
    // The binds of `hotKeys`; the in-take binds follow `coordinator`'s take. Both outlive the screen.
    KeyBindsScreen(platform::HotKeyKit& hotKeys, const RecordingCoordinator& coordinator, QWidget* parent = nullptr);
    // Leaving the screen stops a running recording.
    ~KeyBindsScreen() override;

    KeyBindsScreenModel& model() { return model_; }

    ListColumn* listColumn() const { return list_; }
    ListRows* groupRows() const { return groupRows_; }
    DetailPane* pane() const { return pane_; }
    StudioButton* resetButton() const { return reset_; }
    PaneCrumb* crumb() const { return crumb_; }
    StudioGroup* groupBox(KeyBindGroup group) const { return groupBoxes_.at(group); }
    // The row of the bind (by its name), as made for the current revision.
    BindRow* row(const std::string& bindID) const;
    QMessageBox* resetAlert() const { return alert_; }

protected:
    void hideEvent(QHideEvent* event) override;

private:
    void render();
    // Makes the rows anew; returns the bind whose recording ended with the old rows, if one did.
    std::optional<std::string> buildRows();
    void scrollToGroup(KeyBindGroup group);

    KeyBindsScreenModel model_;
    ListColumn* list_;
    FunctionRowSource* groupSource_;
    ListRows* groupRows_;
    DetailPane* pane_;
    StudioButton* reset_;
    PaneCrumb* crumb_;
    std::map<KeyBindGroup, StudioGroup*> groupBoxes_;
    std::map<KeyBindGroup, QWidget*> groupContents_;
    std::map<std::string, BindRow*> rows_;
    int builtRevision_ = -1;
    QPointer<QMessageBox> alert_;
};

} // namespace parlane
