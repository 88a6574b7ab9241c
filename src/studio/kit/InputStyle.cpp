/*
 * Styles a text input for the kit: the token's font, no frame, and a palette recoloured per
 * appearance by an InputTint event filter the input owns. The tint resolves its colour tokens
 * whenever the input, or a scroll area's viewport, paints, shows or changes parent. It rewrites
 * the palette only when the resolved appearance differs from the last one applied.
 */
#include "studio/kit/InputStyle.h"

#include <QAbstractScrollArea>
#include <QEvent>
#include <QFrame>
#include <QLineEdit>
#include <QPalette>
#include <QWidget>

namespace parlane {
namespace {

class InputTint : public QObject {
public:
    // Parented to the input, so it is deleted along with it.
    InputTint(QWidget* input, ColorToken text, ColorToken placeholder)
        : QObject(input), input_(input), text_(text), placeholder_(placeholder)
    {
    }

    void apply()
    {
        const Appearance appearance = StudioAppearance::of(input_);
        // Rewriting only on a change keeps setPalette from running on every paint.
        if (applied_ && *applied_ == appearance)
            return;
        applied_ = appearance;
        QPalette palette = input_->palette();
        for (auto group : {QPalette::Active, QPalette::Inactive}) {
            palette.setColor(group, QPalette::Text, text_.resolve(appearance));
            palette.setColor(group, QPalette::PlaceholderText, placeholder_.resolve(appearance));
        }
        // Disabled text takes the placeholder colour, so a disabled input reads dimmed.
        palette.setColor(QPalette::Disabled, QPalette::Text, placeholder_.resolve(appearance));
        // Base and Window go transparent in every group, so the input shows whatever is painted
        // behind it.
        palette.setColor(QPalette::Base, Qt::transparent);
        palette.setColor(QPalette::Window, Qt::transparent);
        palette.setColor(QPalette::Highlight, StudioPalette::accent.resolve(appearance));
        palette.setColor(QPalette::HighlightedText, StudioPalette::onAccent.resolve(appearance));
        input_->setPalette(palette);
    }

    bool eventFilter(QObject*, QEvent* event) override
    {
        // Paint re-checks on each repaint, so an appearance change reaches an input already on
        // screen.
        if (event->type() == QEvent::Paint || event->type() == QEvent::Show || event->type() == QEvent::ParentChange)
            apply();
        // Returns false so the event still reaches the input.
        return false;
    }

private:
    QWidget* input_;
    ColorToken text_;
    ColorToken placeholder_;
    std::optional<Appearance> applied_;
};

} // namespace

void styleInput(QWidget* input, FontToken font, ColorToken text, ColorToken placeholder)
{
    input->setFont(font.font());
    if (auto* line = qobject_cast<QLineEdit*>(input))
        line->setFrame(false);
    if (auto* frame = qobject_cast<QFrame*>(input))
        frame->setFrameShape(QFrame::NoFrame);
    auto* tint = new InputTint(input, text, placeholder);
    input->installEventFilter(tint);
    // A scroll area paints in its viewport.
    if (auto* area = qobject_cast<QAbstractScrollArea*>(input)) {
        // The viewport no longer fills its own background, which would hide the transparent Base.
        area->viewport()->setAutoFillBackground(false);
        area->viewport()->installEventFilter(tint);
    }
    // Applied at once so the first paint already has the colours.
    tint->apply();
}

} // namespace parlane
