/*
 * Shows one dictation take in a detail pane. The toolbar holds the mode picker, Export, Delete,
 * the Re-polish menu and Copy, and the content holds the crumb, the streaming text, the diff, the
 * plain transcript, the fall-back note, the as-spoken box and the stats. SessionPaneModel holds
 * all of the state. render() rebuilds every visible part from it on each changed signal, and the
 * constructor calls render once after connecting. follow() ties the model to a HistoryScreenModel,
 * feeding it preferences, replacements and export state and routing Export and Delete to the
 * history.
 */
#include "studio/screens/SessionPane.h"

#include "kit/Announcer.h"
#include "kit/CappedLayout.h"
#include "kit/Dimming.h"
#include "kit/KitAccessible.h"
#include "kit/KitText.h"
#include "kit/PaneCrumb.h"
#include "kit/PaneStats.h"
#include "kit/PlainTextArea.h"
#include "kit/QtText.h"
#include "kit/ReadByKeys.h"
#include "kit/SegmentedPicker.h"
#include "kit/SpacedAbove.h"
#include "kit/StudioButton.h"
#include "kit/StudioMenuButton.h"
#include "kit/StudioNote.h"
#include "kit/StudioStat.h"
#include "kit/Symbols.h"
#include "studio/screens/AsSpokenBox.h"
#include "studio/screens/DiffText.h"
#include "studio/screens/HistoryScreenModel.h"

#include <QAction>
#include <QApplication>
#include <QIcon>
#include <QMenu>
#include <QPixmap>
#include <QScrollArea>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>

namespace parlane {
namespace {

// Caps the streaming text and the plain transcript; the diff is added without this cap.
constexpr int kTextMaxWidth = 500;
// Used as the opacity of the Re-polish menu button while re-polishing is unavailable.
constexpr double kDisabledOpacity = 0.55;
// Room kept under the fall-back note when the view goes to it.
constexpr int kNoteMargin = 22;
// The modes as the picker names them, in the order of TranscriptMode.
const char* const kModeTitles[] = {"Polished", "Original", "Diff"};

// `child` at most `width` wide at the leading edge.
QWidget* capped(QWidget* child, int width)
{
    // The holder is what showHolder later shows or hides in place of the child.
    auto* holder = new QWidget;
    auto* layout = new CappedLayout(holder, width);
    layout->setWidget(child);
    holder->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    return holder;
}

} // namespace

SessionPane::SessionPane(std::shared_ptr<DictationSession> take, platform::ModelContext& context,
                         platform::Clipboard& clipboard, ModelRegistry& registry, PolishEngines engines,
                         platform::TaskScope* tasks, QWidget* parent)
    : DetailPane(parent), model_(std::move(take), context, clipboard, registry, engines, tasks)
{
    parts_.picker = new SegmentedPicker({kModeTitles[0], kModeTitles[1], kModeTitles[2]});
    parts_.picker->setObjectName("transcriptMode");
    connect(parts_.picker, &SegmentedPicker::picked, this,
            [this](int index) { model_.setMode(static_cast<TranscriptMode>(index)); });
    addToolbarItem(parts_.picker);
    addToolbarStretch();

    parts_.exportButton = new StudioButton("Export", [this] {
        // Until setExportAction or follow stores an action, clicking Export does nothing; Delete
        // works the same way.
        if (onExport_)
            onExport_();
    });
    parts_.exportButton->setObjectName("export");
    addToolbarItem(parts_.exportButton);
    parts_.deleteButton = new StudioButton("Delete", [this] {
        if (onDelete_)
            onDelete_();
    });
    parts_.deleteButton->setObjectName("delete");
    parts_.deleteButton->setDestructive(true);
    addToolbarItem(parts_.deleteButton);
    parts_.repolish = new StudioMenuButton("Re-polish");
    parts_.repolish->setObjectName("repolish");
    addToolbarItem(parts_.repolish);
    parts_.copy = new StudioButton("Copy", [this] { copy(); });
    parts_.copy->setObjectName("copy");
    parts_.copy->setProminent(true);
    addToolbarItem(parts_.copy);
    // Ctrl+C stands in for Command-C while this pane shows; a focused text field with a selection copies that.
    parts_.copyShortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_C), this);
    // render() enables the shortcut only while copying is possible.
    parts_.copyShortcut->setContext(Qt::WindowShortcut);
    connect(parts_.copyShortcut, &QShortcut::activated, this, [this] { copy(); });

    parts_.crumb = new PaneCrumb({});
    addContent(parts_.crumb);

    parts_.streaming = new KitText({}, StudioFont::system14_5, StudioPalette::ink3);
    parts_.streaming->setObjectName("streamingText");
    parts_.streaming->setWrapping(true);
    parts_.streaming->setLineSpacing(5);
    parts_.diff = new DiffText;
    parts_.diff->setObjectName("diff");
    parts_.text = new PlainTextArea(PlainTextArea::Mode::selectable, StudioFont::system14_5, StudioPalette::ink2, 5);
    parts_.text->setObjectName("transcript");
    // The take's words are a stop of the Tab chain, read by keys, named by the mode they are shown in.
    readByKeys(parts_.text);
    readByKeys(parts_.diff->text());
    // The diff text's name never changes; the plain transcript is renamed in render() according to
    // the mode it is showing.
    parts_.diff->text()->setAccessibleName(kModeTitles[static_cast<int>(TranscriptMode::diff)]);
    addContent(capped(parts_.streaming, kTextMaxWidth));
    addContent(parts_.diff);
    addContent(capped(parts_.text, kTextMaxWidth));

    parts_.note = new StudioNote({});
    parts_.note->setObjectName("fallbackNote");
    // The note gets 11 of space above it and the as-spoken box 22.
    addContent(spacedAbove(parts_.note, 11));
    parts_.asSpoken = new AsSpokenBox({});
    parts_.asSpoken->setObjectName("asSpoken");
    addContent(spacedAbove(parts_.asSpoken, 22));

    PaneStats::Stats stats;
    // The stat labels are fixed here; render() only updates the values, matching them by position.
    for (const auto& [label, value] : model_.stats())
        stats.emplace_back(q(label), q(value));
    parts_.stats = new PaneStats(stats);
    addContent(parts_.stats);

    connect(&model_, &SessionPaneModel::changed, this, &SessionPane::render);
    // The first render runs after the connection, so the pane is drawn in full before any change
    // arrives.
    render();
}

void SessionPane::follow(HistoryScreenModel& history)
{
    // The take is copied as a shared pointer so that the delete action still names it later.
    const auto take = model_.session();
    // history is captured by reference, so it must outlive this pane's connection and its export
    // and delete actions.
    auto refresh = [this, &history] {
        model_.setPreferences(history.preferences());
        model_.setReplacements(history.replacements());
        model_.setCanExport(history.hasPolishedSessions());
        model_.setExporting(history.exporting());
    };
    // Applied at once and then again on every change of the history.
    refresh();
    connect(&history, &HistoryScreenModel::changed, this, refresh);
    setExportAction([&history] { history.exportPolishHistory(); });
    setDeleteAction([&history, take] { history.confirmDeletion(take); });
}

void SessionPane::setExportAction(std::function<void()> action)
{
    onExport_ = std::move(action);
}

void SessionPane::copy()
{
    // Does nothing when nothing can be copied, which also covers the Ctrl+C shortcut.
    if (!model_.canCopy())
        return;
    model_.copyDisplayedText();
    // Nothing on screen changes: a screen reader would not know it was done.
    Announcer::say(parts_.copy, QStringLiteral("Copied"));
}

void SessionPane::setDeleteAction(std::function<void()> action)
{
    onDelete_ = std::move(action);
}

void SessionPane::render()
{
    const SessionViewModel& vm = model_.viewModel();
    const TranscriptMode mode = model_.mode();

    parts_.picker->setCurrent(static_cast<int>(mode));
    // The picker is disabled without a polish, because only one text can be shown then.
    parts_.picker->setEnabled(model_.hasPolish());
    parts_.exportButton->setVisible(model_.canExport());
    parts_.exportButton->setTitle(model_.exporting() ? QStringLiteral("Exporting\u2026") : QStringLiteral("Export"));
    parts_.exportButton->setDisabledState(model_.exporting());
    parts_.repolish->setTitle(q(model_.repolishTitle()));
    parts_.repolish->setEnabled(model_.repolishEnabled());
    // The menu button draws no disabled state of its own.
    Dimming::set(parts_.repolish, model_.repolishEnabled() ? 1.0 : kDisabledOpacity);
    renderMenu();
    parts_.copy->setDisabledState(!model_.canCopy());
    parts_.copyShortcut->setEnabled(model_.canCopy());

    QStringList crumb;
    for (const std::string& part : model_.crumb())
        crumb << q(part);
    parts_.crumb->setParts(crumb);

    const bool streaming = vm.isPolishing();
    // polishing_ remembers the previous render, so ended is true only on the render where
    // polishing stops: renders with polishing true, true, false give ended false, false, true.
    const bool ended = polishing_ && !streaming;
    polishing_ = streaming;
    // Exactly one of the streaming text, the diff and the plain transcript is visible; streaming
    // wins over any mode.
    const bool diff = !streaming && mode == TranscriptMode::diff;
    showHolder(parts_.streaming, streaming);
    parts_.diff->setVisible(diff);
    showHolder(parts_.text, !streaming && !diff);
    if (streaming) {
        // The kit's text breaks lines only at line separators; the streamed text keeps its line breaks.
        QString tokens = q(vm.polishingTokens());
        tokens.replace(QLatin1Char('\n'), QChar(QChar::LineSeparator));
        // The "Polishing…" placeholder is shown until the first token arrives.
        parts_.streaming->setText(tokens.isEmpty() ? QStringLiteral("Polishing\u2026") : tokens);
    } else if (diff) {
        parts_.diff->setSegments(model_.diffRuns());
    } else {
        parts_.text->setText(model_.displayedText().empty() ? QString(SessionPaneModel::kNothingTranscribed)
                                                            : q(model_.displayedText()));
        // Without a polish the take shows what was heard, whatever the picker says.
        const bool polished = model_.hasPolish() && mode != TranscriptMode::original;
        // For example, a take without a polish with the picker on Polished is named Original,
        // matching the text actually shown.
        KitAccessible::setName(parts_.text, kModeTitles[static_cast<int>(polished ? TranscriptMode::polished
                                                                                   : TranscriptMode::original)]);
    }

    const auto note = model_.fallbackNote();
    showHolder(parts_.note, note.has_value());
    if (note)
        parts_.note->setText(q(*note));
    // The view is scrolled to the note only when it is present just as polishing ends, not on
    // every render.
    if (ended && note)
        revealNote();
    showHolder(parts_.asSpoken, model_.showsAsSpoken());
    if (model_.showsAsSpoken())
        parts_.asSpoken->setText(q(model_.session()->rawTranscript()));

    const auto stats = model_.stats();
    const auto figures = parts_.stats->figures();
    // Bounded by both counts, so a mismatch between the stats and the figures leaves the extra
    // ones untouched.
    for (std::size_t i = 0; i < stats.size() && i < static_cast<std::size_t>(figures.size()); ++i)
        figures[static_cast<int>(i)]->setValue(q(stats[i].second));
}

void SessionPane::revealNote()
{
    // Once laid out. A focus inside the content keeps the view where it is.
    QTimer::singleShot(0, this, [this] {
        QWidget* focus = window()->focusWidget();
        // Gives up if the note has been hidden since, or if the focus is inside the scrolled
        // content, which must not be scrolled away from.
        if (!parts_.note->isVisible() || (focus && scrollArea()->widget()->isAncestorOf(focus)))
            return;
        // Flushes pending layout requests so that the note's geometry is current before scrolling
        // to it.
        QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        // Keeps 22 of room under the note, with no horizontal margin.
        scrollArea()->ensureWidgetVisible(parts_.note, 0, kNoteMargin);
    });
}

void SessionPane::renderMenu()
{
    const auto styles = model_.repolishStyles();
    const auto& current = model_.session()->styleID();
    // The key flattens four strings per style, the id, the name, the intent and the check state,
    // so a change to any of them or to the style list rebuilds the menu.
    std::vector<std::string> key;
    for (const Style& style : styles) {
        key.push_back(style.id.rawValue);
        key.push_back(style.displayName);
        key.push_back(style.intent);
        key.push_back(current == style.id.rawValue ? "checked" : "");
    }
    // An unchanged key skips the rebuild, unless the menu is still empty, as it is on the first
    // render.
    if (key == menuKey_ && !parts_.repolish->items()->isEmpty())
        return;
    menuKey_ = std::move(key);
    QMenu* menu = parts_.repolish->items();
    menu->clear();
    // The checkmark is drawn once at the widget's device pixel ratio and reused for the current
    // style's item.
    const QImage mark = Symbols::image("checkmark", StudioPalette::ink2.on(this), 12, SymbolWeight::semibold,
                                       devicePixelRatioF());
    for (const Style& style : styles) {
        QAction* item = menu->addAction(q(style.displayName));
        item->setData(q(style.id.rawValue));
        item->setToolTip(q(style.intent));
        if (current == style.id.rawValue)
            item->setIcon(QIcon(QPixmap::fromImage(mark)));
        // The style is captured by value, so each item re-polishes with the style it was built
        // from, even after the list changes.
        connect(item, &QAction::triggered, this, [this, style] { model_.startRepolish(style); });
    }
}

} // namespace parlane
