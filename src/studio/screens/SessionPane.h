#pragma once
// The History screen's detail pane for one take: the mode picker, Export, Delete, the re-polish menu and Copy in
// the toolbar; the crumb, the transcript (streaming, diff or text), the fall-back note, the as-spoken box and the
// figures below. Made afresh for each take; render() updates it in place from its model.

#include "kit/DetailPane.h"
#include "studio/screens/SessionPaneModel.h"

#include <functional>
#include <vector>

class QShortcut;

namespace parlane {

class AsSpokenBox;
class DiffText;
class HistoryScreenModel;
class KitText;
class PaneCrumb;
class PaneStats;
class PlainTextArea;
class SegmentedPicker;
class StudioButton;
class StudioMenuButton;
class StudioNote;

class SessionPane : public DetailPane {
    Q_OBJECT
public:
    SessionPane(std::shared_ptr<DictationSession> take, platform::ModelContext& context, platform::Clipboard& clipboard,
                ModelRegistry& registry, PolishEngines engines, platform::TaskScope* tasks = nullptr,
                QWidget* parent = nullptr);

    SessionPaneModel& model() { return model_; }
    // Takes the preferences, replacements and export state from the History screen at each of its renders, and
    // sends Export and Delete to it.
    void follow(HistoryScreenModel& history);
    void setExportAction(std::function<void()> action);
    void setDeleteAction(std::function<void()> action);

    void render();

    struct Parts {
        SegmentedPicker* picker = nullptr;
        StudioButton* exportButton = nullptr;
        StudioButton* deleteButton = nullptr;
        StudioMenuButton* repolish = nullptr;
        StudioButton* copy = nullptr;
        QShortcut* copyShortcut = nullptr;
        PaneCrumb* crumb = nullptr;
        KitText* streaming = nullptr;
        DiffText* diff = nullptr;
        PlainTextArea* text = nullptr;
        StudioNote* note = nullptr;
        AsSpokenBox* asSpoken = nullptr;
        PaneStats* stats = nullptr;
    };
    const Parts& parts() const { return parts_; }

private:
    void renderMenu();
    // Copies the words shown, and says so.
    void copy();
    // A re-polish that ended with a note says so below a take that may be longer than the view: the view goes to
    // the note, the toolbar and its focus staying where they are.
    void revealNote();

    SessionPaneModel model_;
    Parts parts_;
    std::function<void()> onExport_;
    std::function<void()> onDelete_;
    // What the menu was last built from: each Style's id, name, intent and mark.
    std::vector<std::string> menuKey_;
    // Whether the last render showed a re-polish under way.
    bool polishing_ = false;
};

} // namespace parlane
