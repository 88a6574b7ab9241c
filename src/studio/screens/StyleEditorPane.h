#pragma once
// The content of the Styles screen's detail pane for one Style: title, usage crumb, description,
// instructions, the allowance switches and the engine menu (editable Styles only), the preview and the notes
// shown in some states. Built once per selected Style; render() updates it in place from the screen's model,
// so typing keeps the focused field and its cursor.

#include "model/Style.h"

#include <QWidget>

class QLineEdit;

namespace parlane {

class AllowanceToggles;
class EnginePicker;
class KitText;
class PaneCrumb;
class PromptBox;
class PromptEditor;
class StudioNote;
class StylePreviewPane;
class StylesScreenModel;

class StyleEditorPane : public QWidget {
    Q_OBJECT
public:
    StyleEditorPane(StylesScreenModel& model, const Style& style, QWidget* parent = nullptr);

    void render();

    // The parts, for tests (null where the Style has none).
    struct Parts {
        KitText* title = nullptr;
        PaneCrumb* crumb = nullptr;
        QLineEdit* summary = nullptr;
        KitText* intent = nullptr;
        PromptEditor* instructions = nullptr;
        PromptBox* promptBox = nullptr;
        StudioNote* instructionsNote = nullptr;
        AllowanceToggles* allowances = nullptr;
        EnginePicker* engine = nullptr;
        StudioNote* engineNote = nullptr;
        StylePreviewPane* preview = nullptr;
        QWidget* fallbackNote = nullptr;
        StudioNote* fallbackText = nullptr;
        QWidget* overwriteNote = nullptr;
        StudioNote* overwriteText = nullptr;
    };
    const Parts& parts() const { return parts_; }

private:
    // The description: a field for an editable Style, Verbatim's intent read-only.
    QWidget* summaryField();
    // The instructions: an editor for an editable Style, Verbatim's fixed box.
    QWidget* instructionsField();

    StylesScreenModel& model_;
    Style style_;
    Parts parts_;
};

} // namespace parlane
