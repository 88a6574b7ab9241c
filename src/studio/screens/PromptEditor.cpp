/*
 * Builds an outlined box that holds an editable mono text area with a focus ring of the same
 * radius, and forwards the area's edited signal as its own.
 */
#include "studio/screens/PromptEditor.h"

#include "kit/FocusRing.h"
#include "kit/PlainTextArea.h"

namespace parlane {
namespace {

constexpr int kInset = 9;
constexpr double kEditorRadius = 9;

} // namespace

PromptEditor::PromptEditor(int minHeight, QWidget* parent)
    : OutlinedBox(kEditorRadius, StudioPalette::surface8, StudioPalette::line2, {kInset, kInset, kInset, kInset}, parent),
      editor_(new PlainTextArea(PlainTextArea::Mode::editable, StudioFont::mono12_5, StudioPalette::ink2, 5))
{
    // The insets at the top and bottom are taken off, so the whole box reaches minHeight: for
    // example, 120 leaves 102 for the text.
    editor_->setMinimumTextHeight(minHeight - 2 * kInset);
    addContent(editor_);
    FocusRing::attach(editor_, kEditorRadius, this);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // The box re-emits edited for each edit the text area reports.
    connect(editor_, &PlainTextArea::edited, this, &PromptEditor::edited);
}

void PromptEditor::setText(const QString& text)
{
    editor_->setText(text);
}

} // namespace parlane
