/*
 * Ties the Styles screen's widgets to its StylesScreenModel: each changed signal runs render(),
 * which refreshes the list, patches or rebuilds the selected Style's pane, and opens the delete or
 * switch question when the model holds one pending. Row data is cached in shown_ and rowData_, and
 * the FunctionRowSource's callbacks read those by index. Toolbar buttons and one-line fields
 * forward to model calls through withSelected, so they act only while a Style is selected.
 * makePane is handed to PaneHost as a factory keyed by the Style's id, and refills toolbar_ and
 * editor_ each time it builds a pane.
 */
#include "studio/screens/StylesScreen.h"

#include "kit/AlertText.h"
#include "kit/DetailPane.h"
#include "kit/Dimming.h"
#include "kit/FunctionRowSource.h"
#include "kit/Hairline.h"
#include "kit/InputStyle.h"
#include "kit/QtText.h"
#include "kit/Question.h"
#include "kit/ListColumn.h"
#include "kit/ListRows.h"
#include "kit/PaneEmptyState.h"
#include "kit/PaneHost.h"
#include "kit/PaneToolbarTitle.h"
#include "kit/StudioBadge.h"
#include "kit/StudioButton.h"
#include "kit/StudioColumns.h"
#include "kit/StudioNote.h"
#include "studio/screens/PaneNameField.h"
#include "studio/screens/SaveChangesQuestion.h"
#include "studio/screens/StyleEditorPane.h"

#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

namespace parlane {
namespace {

// Disabled buttons of the toolbar are drawn at 0.55.
void setAvailable(StudioButton* button, bool available)
{
    // Sets the disabled state and the dimming together, so the look always matches whether the
    // button accepts clicks.
    button->setDisabledState(!available);
    Dimming::set(button, available ? 1.0 : 0.55);
}

} // namespace

StylesScreen::StylesScreen(platform::ModelContext& context, ModelRegistry& registry, PolishRehearsal::Engines engines,
                           platform::TaskScope* tasks, QWidget* parent)
    : QWidget(parent), model_(context, registry, engines, tasks), list_(new ListColumn("Styles")), host_(new PaneHost)
{
    list_->setAccessory(std::nullopt, QStringLiteral("New style"), [this] { model_.newStyle(); });
    // The first three callbacks give the row count, a row's data and the action on activating a
    // row, all read from the cache that renderList fills.
    source_ = new FunctionRowSource({[this] { return static_cast<int>(rowData_.size()); },
                                     [this](int i) { return rowData_[i]; },
                                     [this](int i) {
                                         // Guards against an index past the cached Styles, for
                                         // instance one from before a refresh.
                                         if (i < static_cast<int>(shown_.size()))
                                             model_.select(shown_[i]);
                                     },
                                     {}},
                                    this);
    rows_ = new ListRows(source_);
    rows_->setObjectName("styleRows");
    list_->addContent(rows_);

    footer_ = new QWidget;
    footer_->setObjectName("restoreFooter");
    auto* footerColumn = new QVBoxLayout(footer_);
    footerColumn->setContentsMargins(0, 0, 0, 0);
    footerColumn->setSpacing(0);
    footerColumn->addWidget(new Hairline(Hairline::Axis::horizontal, StudioPalette::surface10));
    auto* footerStack = new QVBoxLayout;
    footerStack->setContentsMargins(14, 11, 14, 11);
    footerStack->setSpacing(6);
    // Starts with no title; renderList sets it from the model on every render.
    restoreButton_ = new StudioButton(QString(), [this] { model_.restoreDeletedStyles(); });
    restoreButton_->setObjectName("restoreDeleted");
    footerStack->addWidget(restoreButton_, 0, Qt::AlignLeft);
    footerStack->addWidget(new StudioNote("Puts the styles that ship with the app back on this list. Styles you "
                                          "wrote yourself aren't affected — deleting one of those is final."));
    footerColumn->addLayout(footerStack);
    list_->addContent(footer_);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new StudioColumns(list_, host_));

    // Connected before the first render, so no change after construction is missed.
    connect(&model_, &StylesScreenModel::changed, this, &StylesScreen::render);
    // Remembers the new Style so that renderPane can put the focus in its name field once the list
    // holds it and it is selected.
    connect(&model_, &StylesScreenModel::styleCreated, this, [this](const StyleID& id) { named_ = id; });
    render();
}

void StylesScreen::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, for example when the window is
    // restored, so appear() runs only when the application itself shows the screen.
    if (!event->spontaneous())
        model_.appear();
}

void StylesScreen::render()
{
    // The list goes first because the pane and the questions read the same model state, and the
    // row cache must be current before any row activation.
    renderList();
    renderPane();
    renderAlert();
    renderSwitchQuestion();
}

void StylesScreen::renderList()
{
    const std::vector<Style> styles = model_.styles();
    const auto selected = model_.selectedStyle();
    const StyleID defaultID = model_.defaultStyleID();
    std::vector<ListRowData> data;
    data.reserve(styles.size());
    for (const Style& style : styles) {
        ListRowData row;
        row.title = q(style.displayName);
        if (style.id == defaultID)
            row.badges << "DEFAULT";
        if (style.origin == StyleOrigin::builtIn)
            row.mutedBadges << "BUILT-IN";
        row.meta = q(model_.meta(style));
        row.showsDot = true;
        row.isSelected = selected && selected->id == style.id;
        row.titleLineLimit = 1;
        data.push_back(std::move(row));
    }
    // Compares only ids and their order, so a renamed Style with [a, b] still shown as [a, b]
    // counts as the same rows, while [b, a] does not.
    const bool sameRows = styles.size() == shown_.size() &&
        std::equal(styles.begin(), styles.end(), shown_.begin(),
                   [](const Style& a, const Style& b) { return a.id == b.id; });
    const bool sameData = sameRows && data == rowData_;
    // The caches are replaced before the source is notified, so its callbacks read the new rows.
    shown_ = styles;
    rowData_ = std::move(data);
    // A change in ids or order resets the whole list. Changed text in the same rows only refreshes
    // them, which saves rebuilding the rows.
    if (!sameRows)
        source_->notifyReset();
    else if (!sameData && !rowData_.empty())
        source_->notifyChanged(0, static_cast<int>(rowData_.size()));

    footer_->setVisible(model_.showsRestoreFooter());
    restoreButton_->setTitle(q(model_.restoreTitle()));
}

QWidget* StylesScreen::makePane(const Style& style)
{
    // Cleared first so that parts a built-in Style lacks (name field, Delete, Save as copy) stay
    // null rather than pointing into an older pane.
    toolbar_ = {};
    auto* pane = new DetailPane;
    // Built-in Styles get a read-only title in place of the name field, and no Delete or Save as
    // copy.
    const bool editable = style.origin != StyleOrigin::builtIn;
    if (editable) {
        toolbar_.name = new PaneNameField;
        toolbar_.name->setObjectName("styleName");
        // Named before it shows, so that none of its text's changes reach a reader: told before the focus that may
        // come to it (a new Style's), a reader follows them into the field and never says the field.
        toolbar_.name->setText(q(model_.draft().name));
        connect(toolbar_.name, &PaneNameField::edited, this,
                [this](const QString& text) { model_.setDraftName(text.toStdString()); });
        pane->addToolbarItem(toolbar_.name);
    } else {
        toolbar_.title = new PaneToolbarTitle(q(style.displayName));
        pane->addToolbarItem(toolbar_.title);
    }
    pane->toolbarLayout()->addSpacing(8);
    pane->addToolbarStretch();
    toolbar_.defaultBadge = new StudioBadge("DEFAULT STYLE", false);
    pane->addToolbarItem(toolbar_.defaultBadge);
    toolbar_.makeDefault =
        new StudioButton("Make default", [this] { withSelected([this](auto& s) { model_.makeDefault(s); }); });
    pane->addToolbarItem(toolbar_.makeDefault);
    if (editable) {
        toolbar_.remove =
            new StudioButton("Delete", [this] { withSelected([this](auto& s) { model_.askToDelete(s); }); });
        toolbar_.remove->setDestructive(true);
        pane->addToolbarItem(toolbar_.remove);
    }
    toolbar_.duplicate =
        new StudioButton("Duplicate", [this] { withSelected([this](auto& s) { model_.duplicate(s); }); });
    pane->addToolbarItem(toolbar_.duplicate);
    toolbar_.restore =
        new StudioButton("Restore", [this] { withSelected([this](auto& s) { model_.restoreShipped(s); }); });
    toolbar_.restore->setToolTip(q(std::string(StylesScreenModel::restoreHelp)));
    pane->addToolbarItem(toolbar_.restore);
    if (editable) {
        toolbar_.saveAsCopy =
            new StudioButton("Save as copy", [this] { withSelected([this](auto& s) { model_.saveAsCopy(s); }); });
        toolbar_.saveAsCopy->setToolTip("Saves what's on screen as a new style, leaving this one as it is.");
        pane->addToolbarItem(toolbar_.saveAsCopy);
    }
    const auto save = [this] { withSelected([this](auto& s) { model_.save(s); }); };
    toolbar_.save = new StudioButton("Save", save);
    pane->addToolbarItem(toolbar_.save);
    // Each button's object name is its own title, for lookups by name. The null entries of a
    // built-in Style are skipped.
    for (StudioButton* b : {toolbar_.makeDefault, toolbar_.remove, toolbar_.duplicate, toolbar_.restore,
                            toolbar_.saveAsCopy, toolbar_.save})
        if (b)
            b->setObjectName(b->text());
    // A narrow pane keeps the name and Save in the bar; the other buttons give way to its menu, the least used
    // first.
    toolbar_.pane = pane;
    pane->setToolbarOverflow(
        {toolbar_.duplicate, toolbar_.saveAsCopy, toolbar_.restore, toolbar_.makeDefault, toolbar_.remove});
    editor_ = new StyleEditorPane(model_, style);
    pane->addContent(editor_);
    // Return in a one-line field saves, as in the Dictionary's.
    for (QLineEdit* field : {toolbar_.name ? toolbar_.name->field() : nullptr, editor_->parts().summary})
        if (field)
            connect(field, &QLineEdit::returnPressed, this, save);
    return pane;
}

void StylesScreen::renderPane()
{
    const auto style = model_.selectedStyle();
    // With nothing selected the empty state replaces the pane, so the pointers into the old pane
    // are dropped before it goes.
    if (!style) {
        toolbar_ = {};
        editor_ = nullptr;
        host_->show(QString(), [] {
            return new PaneEmptyState("paragraphsign", "No style selected",
                                      "Pick a style on the left, or press + to write a new one.");
        });
        return;
    }
    // Another Style gets a new pane; the same one is patched in place.
    host_->show(q(style->id.rawValue), [&] { return makePane(*style); });
    // Refreshed from the draft on every render, so a name changed by the model, not typed, still
    // shows.
    if (toolbar_.name)
        toolbar_.name->setText(q(model_.draft().name));
    // Cleared once used, so the focus and selection are taken only on the first render that shows
    // the new Style.
    if (named_ && *named_ == style->id) {
        named_.reset();
        if (toolbar_.name) {
            toolbar_.name->field()->setFocus(Qt::OtherFocusReason);
            toolbar_.name->field()->selectAll();
        }
    }
    if (toolbar_.title)
        toolbar_.title->setText(q(style->displayName));
    const bool isDefault = style->id == model_.defaultStyleID();
    toolbar_.defaultBadge->setVisible(isDefault);
    // Make default is hidden, not dimmed, while the Style already is the default; the badge shows
    // instead.
    toolbar_.pane->setToolbarItemShown(toolbar_.makeDefault, !isDefault);
    toolbar_.pane->setToolbarItemShown(toolbar_.restore, model_.canRestoreShipped(*style));
    if (toolbar_.saveAsCopy)
        setAvailable(toolbar_.saveAsCopy, model_.canSaveAsCopy(*style));
    // Save is both prominent and enabled only when the model has something to save for this Style.
    const bool canSave = model_.saveKind(*style) != StyleSaveKind::nothing;
    toolbar_.save->setProminent(canSave);
    setAvailable(toolbar_.save, canSave);
    setToolTipText(toolbar_.save, q(model_.saveHelp(*style)));
    // The editor is patched on every render, including when the pane was just built.
    editor_->render();
}

void StylesScreen::renderAlert()
{
    const auto& pending = model_.pendingDeletion();
    // alert_ becomes null once the box, set to delete on close, is gone. Until then, renders
    // triggered while the question is open do not stack a second one.
    if (!pending || alert_)
        return;
    auto* box = new QMessageBox(this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setIcon(QMessageBox::Warning);
    styleDialog(box);
    box->setWindowTitle("Delete this style?");
    setAlertText(box, "Delete this style?", q(model_.deleteMessage(*pending)));
    box->addButton("Cancel", QMessageBox::RejectRole);
    QPushButton* confirm = box->addButton("Delete", QMessageBox::DestructiveRole);
    markDestructive(box, confirm);
    connect(box, &QMessageBox::finished, this, [this, box, confirm] {
        // Any other way of closing the question drops it.
        if (box->clickedButton() != confirm) {
            // Cancel, Escape or closing the window all leave the deletion pending in the model
            // until it is cancelled here.
            model_.cancelDeletion();
            return;
        }
        // Confirmation is handed to the pane host along with the rows, rather than calling the
        // model at once.
        host_->removeShown(rows_, [this] { model_.confirmDeletion(); });
    });
    alert_ = box;
    box->open();
}

void StylesScreen::renderSwitchQuestion()
{
    const auto& pending = model_.pendingSwitch();
    // Same guard as the delete question: one switch question at a time, until it is closed.
    if (!pending || switchAlert_)
        return;
    // The flag tells the question whether the edited Style has anything to save. The answer goes
    // straight back to the model.
    switchAlert_ = openSaveChangesQuestion(this, q(model_.switchTitle()),
                                           model_.saveKind(pending->edited) != StyleSaveKind::nothing,
                                           [this](UnsavedEditAnswer answer) { model_.answerSwitch(answer); });
}

void StylesScreen::withSelected(const std::function<void(const Style&)>& op)
{
    // Does nothing when no Style is selected, so a button that outlives its selection has no
    // effect.
    if (const auto style = model_.selectedStyle())
        op(*style);
}

} // namespace parlane
