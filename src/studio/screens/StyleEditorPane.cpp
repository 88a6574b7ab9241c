/*
 * Builds the Styles screen's detail pane for one Style and refreshes it from the
 * StylesScreenModel. The constructor lays out one zero-spaced column. For each field it makes
 * editable widgets when the Style's origin isn't built-in and read-only ones otherwise, storing
 * them in parts_ and leaving the rest null. Edits flow back as whole drafts: each handler copies
 * the model's draft, changes one field and hands it to setDraft. render() then writes the draft,
 * usage crumb, engine options and notes back into the widgets, guarding each optional part with a
 * null check.
 */
#include "studio/screens/StyleEditorPane.h"

#include "kit/InputStyle.h"
#include "kit/KitText.h"
#include "kit/PaneCrumb.h"
#include "kit/PromptLineEdit.h"
#include "kit/QtText.h"
#include "kit/StudioField.h"
#include "kit/StudioInputBackground.h"
#include "kit/StudioNote.h"
#include "studio/screens/AllowanceToggles.h"
#include "studio/screens/EnginePicker.h"
#include "studio/screens/PromptBox.h"
#include "studio/screens/PromptEditor.h"
#include "studio/screens/StylePreviewPane.h"
#include "studio/screens/StylesScreenModel.h"

#include <QLineEdit>
#include <QVBoxLayout>

namespace parlane {
namespace {

// Converts each string with q and keeps the order; an empty input gives an empty list.
QStringList qList(const std::vector<std::string>& texts)
{
    QStringList out;
    for (const auto& text : texts)
        out << q(text);
    return out;
}

// Heights follow the width the pane gets, not the width its hint assumed.
QSizePolicy heightForWidthPolicy()
{
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    return policy;
}

// `content` with space above and below it, shown or hidden as one.
QWidget* spaced(QWidget* content, int above, int below)
{
    auto* holder = new QWidget;
    auto* column = new QVBoxLayout(holder);
    column->setContentsMargins(0, above, 0, below);
    column->setSpacing(0);
    column->addWidget(content);
    // The holder takes the same height-for-width policy as its content, so a wrapping child's
    // height for the real width passes up through it.
    holder->setSizePolicy(heightForWidthPolicy());
    return holder;
}

} // namespace

StyleEditorPane::StyleEditorPane(StylesScreenModel& model, const Style& style, QWidget* parent)
    : QWidget(parent), model_(model), style_(style)
{
    // This one flag decides which widgets exist, which text the instructions note carries, and the
    // gap below that note: 18 when editable, 22 when not.
    const bool editable = style.origin != StyleOrigin::builtIn;
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    parts_.title = new KitText(q(style.displayName), StudioFont::semibold17, StudioPalette::ink2);
    parts_.title->setObjectName("styleTitle");
    // A long name wraps: the heading never makes the pane wider than its window.
    parts_.title->setWrapping(true);
    column->addWidget(spaced(parts_.title, 0, 6));
    // The crumb starts empty; the render() at the end of the constructor fills it from the model.
    parts_.crumb = new PaneCrumb({});
    column->addWidget(parts_.crumb);

    column->addWidget(spaced(new StudioField("DESCRIPTION", summaryField()), 0, 22));

    column->addWidget(spaced(new StudioField("INSTRUCTIONS TO THE MODEL", instructionsField()), 0, 8));

    parts_.instructionsNote = new StudioNote(
        editable ? "This text is handed to the polish model exactly as written, after the rules that keep every idea "
                   "you said. Write it like you'd brief a person — short, blunt, one rule per line."
                 : "Verbatim is built in. There is no prompt to edit, because nothing is sent to a model — you can "
                   "still make it the default or pick it for a dictation.");
    column->addWidget(spaced(parts_.instructionsNote, 0, editable ? 18 : 22));

    // The allowance switches, engine picker and engine note exist only here. For a built-in Style
    // they stay null, and render() skips them.
    if (editable) {
        parts_.allowances = new AllowanceToggles;
        connect(parts_.allowances, &AllowanceToggles::toggled, this,
                [this](StyleAllowance allowance, bool on) { model_.setAllowance(allowance, on); });
        column->addWidget(spaced(new StudioField("WHAT THIS STYLE MAY DO", parts_.allowances), 0, 8));
        column->addWidget(spaced(new StudioNote("Each of these loosens a rule the app otherwise enforces on every "
                                                "dictation. Nothing here can touch the rules that keep the model from "
                                                "answering you, obeying what you dictated, or making things up."),
                                 0, 18));
        parts_.engine = new EnginePicker;
        parts_.engine->setObjectName("styleEngine");
        connect(parts_.engine, &EnginePicker::picked, this,
                [this](const QString& tag) { model_.pickEngine(tag.toStdString()); });
        column->addWidget(spaced(new StudioField("ENGINE", parts_.engine), 0, 8));
        parts_.engineNote = new StudioNote(QString());
        column->addWidget(spaced(parts_.engineNote, 0, 22));
    }

    parts_.preview = new StylePreviewPane(model_, style);
    column->addWidget(new StudioField("PREVIEW", parts_.preview));
    parts_.fallbackText = new StudioNote(QString());
    // Each note's inner StudioNote and its spaced holder are kept apart: render() sets words on
    // the inner note and hides the holder, so the margin above disappears with the note.
    parts_.fallbackNote = spaced(parts_.fallbackText, 8, 0);
    column->addWidget(parts_.fallbackNote);

    parts_.overwriteText = new StudioNote(QString());
    parts_.overwriteNote = spaced(parts_.overwriteText, 11, 0);
    column->addWidget(parts_.overwriteNote);
    setSizePolicy(heightForWidthPolicy());
    // render() dereferences title, crumb, preview and both note texts unconditionally, so it must
    // run only after every part is built.
    render();
}

QWidget* StyleEditorPane::summaryField()
{
    if (style_.origin != StyleOrigin::builtIn) {
        // Only editable Styles get a line edit. QLineEdit::textEdited fires on user edits but not
        // on setText, so render() writing the draft back does not loop into another setDraft.
        parts_.summary = new PromptLineEdit("One line — what you reach for this style for.");
        parts_.summary->setObjectName("styleSummary");
        keepStartInView(parts_.summary);
        connect(parts_.summary, &QLineEdit::textEdited, this, [this](const QString& text) {
            StyleDraft next = model_.draft();
            next.summary = text.toStdString();
            model_.setDraft(std::move(next));
        });
        return new StudioInputBackground(parts_.summary, StudioFont::system12, StudioPalette::ink2);
    }
    // Built-in Styles show their intent read-only. render() never touches it, so it stays as the
    // Style gave it.
    parts_.intent = new KitText(q(style_.intent), StudioFont::system12, StudioPalette::ink3);
    parts_.intent->setWrapping(true);
    return new StudioInputBackground(parts_.intent, StudioFont::system12, StudioPalette::ink3);
}

QWidget* StyleEditorPane::instructionsField()
{
    if (style_.origin != StyleOrigin::builtIn) {
        parts_.instructions = new PromptEditor(190);
        parts_.instructions->setObjectName("styleInstructions");
        connect(parts_.instructions, &PromptEditor::edited, this, [this](const QString& text) {
            // The whole draft is copied and replaced rather than edited in place, so the model
            // sees one setDraft per keystroke.
            StyleDraft next = model_.draft();
            next.instructions = text.toStdString();
            model_.setDraft(std::move(next));
        });
        return parts_.instructions;
    }
    parts_.promptBox = new PromptBox("— Verbatim is a built-in style. The transcript is passed through untouched, so "
                                     "there are no instructions to edit and nothing to save.");
    return parts_.promptBox;
}

void StyleEditorPane::render()
{
    const StyleDraft& draft = model_.draft();
    const bool editable = style_.origin != StyleOrigin::builtIn;
    // Editable Styles take their title from the draft's name, so a rename shows in the heading as
    // it is typed; built-in Styles keep their display name.
    parts_.title->setText(editable ? q(draft.name) : q(style_.displayName));
    parts_.crumb->setParts(qList(model_.usageCrumb(style_)));
    if (parts_.summary)
        setFieldText(parts_.summary, q(draft.summary));
    if (parts_.instructions)
        parts_.instructions->setText(q(draft.instructions));
    if (parts_.allowances)
        parts_.allowances->setPicked(draft.allowances);
    if (parts_.engine) {
        // Options and the current tag are set together on each render, so a change to the engine
        // choice in the model reaches the picker and its note in one pass.
        parts_.engine->setOptions(model_.engineOptions(), q(model_.engineTag()));
        parts_.engineNote->setText(q(model_.engineNote()));
    }
    parts_.preview->render();
    // The note tells how a run went, so it waits for the end: "ran on the app's" shown while the app's engine may
    // still fail to load would be taken back a moment later.
    const StylePreviewRunner& preview = model_.preview();
    const auto& state = preview.state();
    const auto* failed = state.asFailed();
    // The note shows only when the preview fell back to the app's engine and the run has ended,
    // either failed or done.
    const bool shown = preview.fellBackToAppEngine() && (failed || state.asDone());
    // An empty answer came from an engine that ran; a refusal or an engine's error means it never did. A note that
    // goes away keeps its words: changed on its way out, it would say them.
    if (shown) {
        // A finished run, or a failure carrying the empty-output message, counts as the app's
        // engine having run. Any other failure message gives the sentence saying a dictation would
        // stay unpolished.
        const bool appsRan = !failed || failed->message == PolishRehearsal::emptyOutputMessage;
        parts_.fallbackText->setText(appsRan ? QStringLiteral("This style's engine isn't available, so the preview ran "
                                                              "on the app's — the same thing a dictation would do.")
                                             : QStringLiteral("This style's engine isn't available, and the app's "
                                                              "couldn't run either — a dictation would stay unpolished "
                                                              "too."));
    }
    parts_.fallbackNote->setVisible(shown);
    const auto overwrite = model_.overwriteNote(style_);
    // With no overwrite note from the model, the text is cleared and its holder hidden, so no
    // empty gap remains below the preview.
    parts_.overwriteText->setText(overwrite ? q(*overwrite) : QString());
    parts_.overwriteNote->setVisible(overwrite.has_value());
}

} // namespace parlane
