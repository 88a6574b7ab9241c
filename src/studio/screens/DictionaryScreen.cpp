/*
 * Builds the Dictionary screen's widgets and keeps them in step with DictionaryScreenModel. Every
 * model `changed` runs `render`, which refreshes the list, then the right-hand pane, then the
 * unsaved-edit question, in that order. The list reads `shown_` and `rowData_`, which `renderList`
 * rebuilds from the filtered entries. It notifies the row source only of what differs. The editor
 * pane is built by `makeEditor` only when the pane host's key changes. While the user types,
 * `patchEditor` updates the pane in place. Edits from the fields and switches flow back to the
 * model through `editDraft`, which replaces the whole draft.
 */
#include "studio/screens/DictionaryScreen.h"

#include "kit/Announcer.h"
#include "kit/CappedLayout.h"
#include "kit/DetailPane.h"
#include "kit/Dimming.h"
#include "kit/FunctionRowSource.h"
#include "kit/Hairline.h"
#include "kit/InputStyle.h"
#include "kit/KitText.h"
#include "kit/ListColumn.h"
#include "kit/ListRow.h"
#include "kit/ListRows.h"
#include "kit/ListSearchField.h"
#include "kit/PaneCrumb.h"
#include "kit/PaneEmptyState.h"
#include "kit/PaneHost.h"
#include "kit/PaneToolbarTitle.h"
#include "kit/PromptLineEdit.h"
#include "kit/QtText.h"
#include "kit/StudioButton.h"
#include "kit/StudioColumns.h"
#include "kit/StudioField.h"
#include "kit/StudioGroup.h"
#include "kit/StudioGroupRow.h"
#include "kit/StudioInputBackground.h"
#include "kit/StudioNote.h"
#include "kit/StudioSwitch.h"
#include "kit/Symbols.h"
#include "kit/TabOrder.h"
#include "studio/screens/PairTitle.h"
#include "studio/screens/SaveChangesQuestion.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QVBoxLayout>

namespace parlane {
namespace {

// Titles may wrap to two lines; `selected` and `dot` map onto the row's highlight and hit marker.
ListRowData pairRow(const std::string& hears, const std::string& meant, bool selected, QString meta, bool dot)
{
    ListRowData row;
    row.title = q(DictionaryScreenModel::displayWord(hears));
    row.pairTarget = q(DictionaryScreenModel::displayWord(meant));
    row.meta = std::move(meta);
    row.showsDot = dot;
    row.isSelected = selected;
    row.titleLineLimit = 2;
    return row;
}

// Wraps `content` in a CappedLayout inside a holder that stretches across but keeps its preferred
// height.
QWidget* capped(QWidget* content)
{
    auto* holder = new QWidget;
    holder->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* layout = new CappedLayout(holder);
    layout->setWidget(content);
    return holder;
}

// Adds only vertical margins and keeps the content's horizontal size policy, so a capped or
// stretching child behaves the same once padded.
QWidget* padded(QWidget* content, int top, int bottom)
{
    auto* holder = new QWidget;
    holder->setSizePolicy(content->sizePolicy().horizontalPolicy(), QSizePolicy::Preferred);
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, top, 0, bottom);
    layout->setSpacing(0);
    layout->addWidget(content);
    return holder;
}

} // namespace

DictionaryScreen::DictionaryScreen(platform::ModelContext& context, QWidget* parent)
    : QWidget(parent), model_(context), list_(new ListColumn("Dictionary")),
      search_(new ListSearchField("Search replacements…", "Search replacements")), host_(new PaneHost)
{
    list_->setAccessory(std::nullopt, QStringLiteral("Add replacement"), [this] { startNewDraft(); });
    search_->setObjectName("dictionarySearch");
    list_->addContent(search_);
    connect(search_, &ListSearchField::textChanged, this,
            [this](const QString& text) { model_.setSearch(text.toStdString()); });

    // The row for a new draft; clicking it does nothing because it is already the selection.
    // `renderList` shows it and fills its words only while drafting.
    unsaved_ = new ListRow(pairRow("", "", true, "unsaved", false), [] {});
    unsaved_->setObjectName("unsavedRow");
    list_->addContent(unsaved_);

    source_ =
        new FunctionRowSource({[this] { return static_cast<int>(rowData_.size()); },
                               [this](int i) { return rowData_[i]; },
                               [this](int i) {
                                   // Indexes are checked against `shown_`; after `renderList`,
                                   // `shown_` and `rowData_` always have the same size.
                                   if (i < static_cast<int>(shown_.size()))
                                       model_.select(*shown_[i]);
                               },
                               [this](int i, QMenu* menu) {
                                   if (i >= static_cast<int>(shown_.size()))
                                       return;
                                   // Copies the entry pointer, so the menu action deletes that
                                   // entry even if the list is rebuilt before it is chosen.
                                   const auto entry = shown_[i];
                                   menu->addAction("Delete", this, [this, entry] { remove(entry); });
                               },
                               // The arrow between the two words, said.
                               [this](int i) {
                                   const ListRowData& row = rowData_[i];
                                   // For example, a row with the words "holster" and "roster" is
                                   // read out as "holster replaced by roster, " followed by its
                                   // meta text.
                                   return row.title + " replaced by " + row.pairTarget.value_or(QString()) + ", " +
                                       row.meta;
                               }},
                              this);
    rows_ = new ListRows(source_);
    rows_->setObjectName("dictionaryRows");
    list_->addContent(rows_);
    // The stretch keeps the list's rows at the top when there are few entries.
    list_->contentLayout()->addStretch(1);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new StudioColumns(list_, host_));

    connect(&model_, &DictionaryScreenModel::changed, this, &DictionaryScreen::render);
    render();
}

void DictionaryScreen::render()
{
    renderList();
    renderPane();
    renderQuestion();
    // What is typed next goes into the new entry's first word.
    if (addingDraft_ && !model_.asksToSave() && model_.selection().kind == DictionarySelection::Kind::draft &&
        editor_.hears) {
        addingDraft_ = false;
        editor_.hears->setFocus(Qt::OtherFocusReason);
    }
}

void DictionaryScreen::startNewDraft()
{
    // Set before the model call because that call emits `changed`, and the `render` it triggers
    // reads the flag.
    addingDraft_ = true;
    model_.startNewDraft();
    // Unless the edit on screen is asked about first, the render above has placed the focus.
    if (!model_.asksToSave())
        addingDraft_ = false;
}

void DictionaryScreen::save()
{
    // The selection, the focus and whether saving is possible are all read before `model_.save()`,
    // which can change each of them.
    const bool wasDraft = model_.selection().kind == DictionarySelection::Kind::draft;
    const bool fromPane = host_->holdsFocus();
    const bool onSave = editor_.save && window()->focusWidget() == editor_.save;
    const bool saves = model_.canSave();
    model_.save();
    // A new entry's pane is built afresh and a greyed Save has nothing to say: the focus goes to the saved entry's
    // row, which says what was saved. A word field saving an entry already stored keeps its focus, and nothing there
    // changes that a reader says: the save is said, as Delete is.
    if (saves && fromPane && (wasDraft || onSave) && rows_->isVisible() && rows_->selectedRow() >= 0)
        rows_->setFocus(Qt::OtherFocusReason);
    else if (saves && fromPane && !wasDraft)
        if (const auto saved = model_.selectedReplacement())
            Announcer::say(rows_, QStringLiteral("Saved ") + q(saved->originalWord()));
}

void DictionaryScreen::renderQuestion()
{
    // `question_` is a QPointer that clears when the box is destroyed, so only one question is
    // open at a time and a new one can open after it closes.
    if (!model_.asksToSave() || question_)
        return;
    question_ =
        openSaveChangesQuestion(this, q(model_.leaveTitle()), model_.canSave(), [this](UnsavedEditAnswer answer) {
            // The model's answer emits `changed`; the resulting render sees no question pending.
            model_.answerLeave(answer);
            // Whatever was answered, an add asked about has had its turn.
            addingDraft_ = false;
        });
}

void DictionaryScreen::renderList()
{
    // Writing the model's search back keeps the field and the model in step when the model clears
    // or changes it.
    search_->setText(q(model_.search()));
    const bool drafting = model_.selection().kind == DictionarySelection::Kind::draft;
    unsaved_->setVisible(drafting);
    if (drafting)
        unsaved_->setData(pairRow(model_.draft().hears, model_.draft().meant, true, "unsaved", false));

    ReplacementList entries = model_.filteredReplacements();
    const auto selected = model_.selectedReplacement();
    std::vector<ListRowData> data;
    data.reserve(entries.size());
    for (const auto& entry : entries) {
        const bool isSelected = selected && selected->id() == entry->id();
        data.push_back(pairRow(entry->originalWord(), entry->replacementWord(), isSelected,
                               q(DictionaryScreenModel::rowMeta(*entry)), entry->hitCount().value_or(0) > 0));
    }
    // A different set of entries resets the source; the same entries with different text refresh
    // every row in place; identical data notifies nothing.
    const bool sameRows = entries == shown_;
    const bool sameData = sameRows && data == rowData_;
    shown_ = std::move(entries);
    rowData_ = std::move(data);
    if (!sameRows)
        source_->notifyReset();
    else if (!sameData && !rowData_.empty())
        source_->notifyChanged(0, static_cast<int>(rowData_.size()));
}

void DictionaryScreen::renderPane()
{
    if (!model_.showsEditor()) {
        // Clears the editor's pointers, so `editor()` reports null parts while the empty state
        // shows.
        editor_ = {};
        const auto empty = model_.emptyState();
        // The message quotes the search, which changes as it is typed.
        host_->show(q("empty\n" + empty.title + "\n" + empty.message), [&]() -> QWidget* {
            auto* pane = new DetailPane;
            pane->addToolbarItem(new PaneToolbarTitle("Dictionary"));
            pane->addToolbarStretch();
            auto* add = new StudioButton("Add replacement", [this] { startNewDraft(); });
            add->setObjectName("Add replacement");
            add->setProminent(true);
            pane->addToolbarItem(add);
            pane->addContent(new PaneEmptyState(q(empty.symbol), q(empty.title), q(empty.message)));
            return pane;
        });
        return;
    }
    // Keyed by the selection, so the editor is rebuilt only when another entry or the draft is
    // chosen; `patchEditor` then copies the current draft into it.
    host_->show(q(model_.selection().key()), [this] { return makeEditor(); });
    patchEditor();
}

void DictionaryScreen::editDraft(const std::function<void(ReplacementDraft&)>& edit)
{
    // The model receives the whole changed draft in one call, which emits `changed` and re-runs
    // the patch.
    ReplacementDraft draft = model_.draft();
    edit(draft);
    model_.setDraft(std::move(draft));
}

QWidget* DictionaryScreen::makeEditor()
{
    editor_ = {};
    auto* pane = new DetailPane;
    editor_.title = new PaneToolbarTitle(QString());
    pane->addToolbarItem(editor_.title);
    pane->toolbarLayout()->addSpacing(8);
    pane->addToolbarStretch();
    // A draft has no stored entry, so its pane gets no Delete button.
    if (const auto selected = model_.selectedReplacement()) {
        editor_.remove = new StudioButton("Delete", [this] {
            if (const auto shown = model_.selectedReplacement())
                host_->removeShown(rows_, [this, shown] { remove(shown); });
        });
        editor_.remove->setObjectName("Delete");
        editor_.remove->setDestructive(true);
        pane->addToolbarItem(editor_.remove);
    }
    editor_.save = new StudioButton("Save", [this] { save(); });
    editor_.save->setObjectName("Save");
    pane->addToolbarItem(editor_.save);

    editor_.pair = new PairTitle(QString(), QString(), true, true);
    pane->addContent(padded(editor_.pair, 0, 6));
    editor_.crumb = new PaneCrumb({});
    pane->addContent(editor_.crumb);

    auto makeInput = [this](const QString& prompt, std::string ReplacementDraft::*word) {
        auto* input = new PromptLineEdit(prompt);
        input->setObjectName(prompt);
        keepStartInView(input);
        // Listens to `textEdited`, which Qt emits only for the user's typing; `patchEditor`'s own
        // writes to the field do not come back as edits.
        connect(input, &QLineEdit::textEdited, this, [this, word](const QString& text) {
            editDraft([&](ReplacementDraft& d) { d.*word = text.toStdString(); });
        });
        connect(input, &QLineEdit::returnPressed, this, [this] { save(); });
        return input;
    };
    editor_.hears = makeInput("holster", &ReplacementDraft::hears);
    editor_.meant = makeInput("roster", &ReplacementDraft::meant);
    auto* words = new QWidget;
    words->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* wordsRow = new QHBoxLayout(words);
    wordsRow->setContentsMargins(0, 0, 0, 0);
    wordsRow->setSpacing(14);
    wordsRow->addWidget(new StudioField("WHAT IT HEARS",
                                        new StudioInputBackground(editor_.hears, StudioFont::system13)),
                        1, Qt::AlignBottom);
    auto* arrow = new SymbolView("arrow.right", StudioPalette::accentText, 12, SymbolWeight::semibold);
    wordsRow->addWidget(padded(arrow, 0, 10), 0, Qt::AlignBottom);
    wordsRow->addWidget(new StudioField("WHAT YOU MEANT",
                                        new StudioInputBackground(editor_.meant, StudioFont::system13)),
                        1, Qt::AlignBottom);
    pane->addContent(padded(capped(words), 0, 22));

    auto* group = new StudioGroup("Matching");
    struct SwitchRow {
        const char* title;
        const char* detail;
        bool ReplacementDraft::*flag;
        StudioSwitch** widget;
    };
    const SwitchRow switches[] = {
        {"Whole words only", "Don’t rewrite “hippodrome” into “repodrome”", &ReplacementDraft::wholeWordsOnly,
         &editor_.wholeWordsOnly},
        {"Case sensitive", "Match “Swift” but not “swift”", &ReplacementDraft::caseSensitive, &editor_.caseSensitive},
        {"Apply before polishing", "Fix the word first so the model sees it correctly",
         &ReplacementDraft::applyBeforePolishing, &editor_.applyBeforePolishing},
    };
    bool first = true;
    for (const SwitchRow& s : switches) {
        // A hairline separates the switch rows, with none above the first.
        if (!first)
            group->addContent(new Hairline(Hairline::Axis::horizontal, StudioPalette::surface10));
        first = false;
        auto* toggle = new StudioSwitch;
        toggle->setObjectName(s.title);
        const auto flag = s.flag;
        // `patchEditor` sets these switches while blocking their signals, so only a click by the
        // user edits the draft.
        connect(toggle, &QAbstractButton::toggled, this,
                [this, flag](bool on) { editDraft([&](ReplacementDraft& d) { d.*flag = on; }); });
        *s.widget = toggle;
        group->addContent(new StudioGroupRow(s.title, QString(s.detail), toggle));
    }
    pane->addContent(group);

    editor_.issue = new KitText(QString(), StudioFont::system12, StudioPalette::warning);
    editor_.issue->setObjectName("draftIssue");
    editor_.issue->setWrapping(true);
    // Hidden by `patchEditor` whenever the draft has no issue.
    editor_.issueRow = padded(capped(editor_.issue), 11, 0);
    pane->addContent(editor_.issueRow);

    pane->addContent(padded(new StudioNote("Replacements run on the raw transcript, before the polish model sees it — "
                                           "unless you turn that off above. Good for names, jargon, and whatever your "
                                           "accent does to “repo”."),
                            18, 0));
    // "Delete" acts at once: Tab from the list reaches the record's fields and Save first, and "Delete" last.
    std::vector<StudioButton*> buttons{editor_.save};
    if (editor_.remove)
        buttons.insert(buttons.begin(), editor_.remove);
    chainBarButtons(pane->toolbar(), pane, buttons);
    return pane;
}

void DictionaryScreen::patchEditor()
{
    const ReplacementDraft& draft = model_.draft();
    editor_.title->setText(q(DictionaryScreenModel::editorTitle(draft)));
    editor_.pair->setWords(q(draft.hears), q(draft.meant));
    QStringList crumb;
    for (const std::string& part : model_.usageCrumb())
        crumb << q(part);
    editor_.crumb->setParts(crumb);
    setFieldText(editor_.hears, q(draft.hears));
    setFieldText(editor_.meant, q(draft.meant));
    const std::pair<StudioSwitch*, bool> switches[] = {{editor_.wholeWordsOnly, draft.wholeWordsOnly},
                                                       {editor_.caseSensitive, draft.caseSensitive},
                                                       {editor_.applyBeforePolishing, draft.applyBeforePolishing}};
    // Each switch is touched only when it differs from the draft; QSignalBlocker keeps the change
    // from being sent back as an edit.
    for (const auto& [toggle, on] : switches)
        if (toggle->isChecked() != on) {
            const QSignalBlocker quiet(toggle);
            toggle->setChecked(on);
        }
    const auto issue = model_.draftIssue();
    editor_.issueRow->setVisible(issue.has_value());
    editor_.issue->setText(issue ? q(ReplacementDraft::duplicateMessage(*issue)) : QString());
    const bool canSave = model_.canSave();
    editor_.save->setProminent(canSave);
    editor_.save->setDisabledState(!canSave);
    // A Save that cannot save is drawn at 55% opacity; its tooltip gives the model's explanation.
    Dimming::set(editor_.save, canSave ? 1.0 : 0.55);
    setToolTipText(editor_.save, q(model_.saveHelp()));
}

void DictionaryScreen::remove(const std::shared_ptr<WordReplacement>& entry)
{
    // The word is read before the delete so the announcement can name the entry that was deleted.
    const QString word = q(entry->originalWord());
    model_.deleteReplacement(entry);
    Announcer::say(rows_, QStringLiteral("Deleted ") + word);
}

} // namespace parlane
