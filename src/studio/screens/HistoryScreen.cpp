#include "studio/screens/HistoryScreen.h"

#include "kit/AlertText.h"
#include "kit/Announcer.h"
#include "kit/DetailPane.h"
#include "kit/InputStyle.h"
#include "kit/QtText.h"
#include "kit/Question.h"
#include "kit/ListColumn.h"
#include "kit/ListRowSource.h"
#include "kit/ListRows.h"
#include "kit/ListSearchField.h"
#include "kit/PaneEmptyState.h"
#include "kit/PaneHost.h"
#include "kit/PaneToolbarTitle.h"
#include "kit/StudioColumns.h"
#include "studio/screens/SaveFilePanel.h"
#include "studio/screens/SessionPane.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMetaObject>
#include <QMenu>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>
#include <utility>

namespace parlane {
// The filtered takes as rows, each made when painted.
class HistoryScreen::Rows : public ListRowSource {
public:
    explicit Rows(HistoryScreen& screen) : ListRowSource(&screen), screen_(screen) {}

    int rowCount() const override { return screen_.shownCount_; }

    ListRowData row(int index) const override
    {
        ListRowData data = rowShape(index);
        if (const auto take = at(index)) {
            data.title = q(HistoryScreenModel::rowTitle(*take));
            data.meta = q(HistoryScreenModel::rowMeta(*take));
        }
        return data;
    }

    // Every row is one title line over its meta: only the selection changes its font. A meta too long for one
    // line (a long Style name) wraps, so that the Style shows in full; the row grows when it comes into view.
    ListRowData rowShape(int index) const override
    {
        ListRowData data;
        data.isSelected = index == screen_.shownSelected_;
        data.showsDot = false;
        data.titleLineLimit = 1;
        data.metaLineLimit = 3;
        return data;
    }

    // A row whose take is not known yet (a long history still being read) is chosen once it is.
    void activate(int index) override
    {
        screen_.pendingRow_ = -1;
        if (const auto take = at(index))
            screen_.model_.selectSession(*take);
        else if (index >= 0 && index < screen_.shownCount_)
            screen_.pendingRow_ = index;
    }

    void fillContextMenu(int index, QMenu* menu) override
    {
        const auto take = at(index);
        if (!take)
            return;
        QAction* remove = menu->addAction("Delete");
        QObject::connect(remove, &QAction::triggered, &screen_, [this, take] { screen_.model_.confirmDeletion(take); });
    }

private:
    std::shared_ptr<DictationSession> at(int index) const
    {
        const auto& list = screen_.model_.filteredSessions();
        if (index < 0 || index >= static_cast<int>(list.size()) || index >= static_cast<int>(screen_.shown_.size()) ||
            list.identities()[index] != screen_.shown_[index])
            return nullptr;
        return list[index];
    }

    HistoryScreen& screen_;
};

HistoryScreen::HistoryScreen(platform::ModelContext& context, platform::Clipboard& clipboard, ModelRegistry& registry,
                             platform::HotKeyKit& hotKeys, PolishEngines engines,
                             const std::filesystem::path& homeFolder, platform::TaskScope* tasks, QWidget* parent)
    : QWidget(parent), model_(context, hotKeys, registry, tasks), list_(new ListColumn("History")),
      search_(new ListSearchField("Search transcripts…", "Search transcripts")), host_(new PaneHost)
{
    search_->setObjectName("historySearch");
    search_->field()->installEventFilter(this);
    list_->addContent(search_);
    connect(search_, &ListSearchField::textChanged, this, [this](const QString& text) {
        if (!pendingSearch_)
            QMetaObject::invokeMethod(this, &HistoryScreen::applySearch, Qt::QueuedConnection);
        pendingSearch_ = text.toStdString();
    });

    source_ = new Rows(*this);
    rows_ = new ListRows(source_);
    rows_->setObjectName("historyRows");
    rows_->setManyRows(true);
    rows_->setKeyHandler([this](QKeyEvent* event) { return handleKey(event); });
    rows_->installEventFilter(this);
    list_->addContent(rows_);
    list_->contentLayout()->addStretch(1);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new StudioColumns(list_, host_));

    model_.setFileChooser([this, homeFolder](const SaveFileRequest& request, SaveFileAnswer answered) {
        openSaveFilePanel(this, request, homeFolder, std::move(answered));
    });
    paneFactory_ = [&context, &clipboard, &registry, engines,
                    tasks](HistoryScreenModel& model, const std::shared_ptr<DictationSession>& take) -> QWidget* {
        auto* pane = new SessionPane(take, context, clipboard, registry, engines, tasks);
        pane->follow(model);
        return pane;
    };
    connect(&model_, &HistoryScreenModel::changed, this, &HistoryScreen::render);
    connect(&model_, &HistoryScreenModel::selectionMoved, this,
            [this](const platform::Uuid&) { pendingScroll_ = model_.selectedIdentity(); });
    render();
}

void HistoryScreen::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!event->spontaneous()) {
        model_.setListFocused(true);
        rows_->setFocus(Qt::OtherFocusReason);
    }
}

void HistoryScreen::applySearch()
{
    if (auto text = std::exchange(pendingSearch_, std::nullopt))
        model_.setSearch(std::move(*text));
}

bool HistoryScreen::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == rows_ && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
        model_.setListFocused(event->type() == QEvent::FocusIn);
    // The focus moved to the field while a question stood in front: the rows were told nothing of it.
    else if (watched == search_->field() && event->type() == QEvent::FocusIn)
        model_.setListFocused(false);
    return QWidget::eventFilter(watched, event);
}

bool HistoryScreen::handleKey(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Up: model_.moveSelection(HistoryScreenModel::Move::up); return true;
    case Qt::Key_Down: model_.moveSelection(HistoryScreenModel::Move::down); return true;
    case Qt::Key_Left:
    case Qt::Key_Right: return true;
    case Qt::Key_Delete:
    case Qt::Key_Backspace: model_.confirmDeletion(model_.selectedSession()); return true;
    default: return false;
    }
}

void HistoryScreen::render()
{
    renderList();
    renderPane();
    renderAlerts();
    sayDeletion();
}

int HistoryScreen::rowOf(const platform::PersistentIdentifier& identity) const
{
    const auto found = std::find(shown_.begin(), shown_.end(), identity);
    return found == shown_.end() ? -1 : static_cast<int>(found - shown_.begin());
}

std::optional<HistoryScreen::OneTake>
HistoryScreen::oneTakeMoved(const std::vector<platform::PersistentIdentifier>& known, int count) const
{
    const auto shown = static_cast<std::size_t>(shownCount_);
    const bool allKnown = shown_.size() == shown && known.size() == static_cast<std::size_t>(count);
    if (!allKnown || (known.size() != shown + 1 && known.size() + 1 != shown))
        return std::nullopt;
    const bool came = known.size() > shown;
    const auto& longer = came ? known : shown_;
    const auto& shorter = came ? shown_ : known;
    const auto at = std::mismatch(shorter.begin(), shorter.end(), longer.begin()).first - shorter.begin();
    if (!std::equal(shorter.begin() + at, shorter.end(), longer.begin() + at + 1))
        return std::nullopt;
    return OneTake{static_cast<int>(at), came};
}

void HistoryScreen::renderList()
{
    const TakeList& list = model_.filteredSessions();
    const auto selected = model_.selectedIdentity();
    list_->setAccessory(q(model_.countText()), std::nullopt);

    const int count = static_cast<int>(list.size());
    const auto& known = list.identities();
    const bool sameRows = count == shownCount_ && known == shown_;
    // The takes of rows counted but not known before came in behind those known: the same rows, more of them read.
    const bool filled = !sameRows && count == shownCount_ && shown_.size() < known.size() &&
        std::equal(shown_.begin(), shown_.end(), known.begin());
    const std::optional<OneTake> one = sameRows || filled ? std::nullopt : oneTakeMoved(known, count);
    const int oldSelected = shownSelected_;
    if (!sameRows) {
        shown_ = known;
        shownCount_ = count;
    }
    shownSelected_ = selected ? rowOf(*selected) : -1;
    const int run = model_.sessionsRun();
    if (one) {
        // The rows around it stay, and what a reader holds of them.
        pendingRow_ = -1;
        if (one->came)
            source_->notifyInserted(one->row, 1);
        else
            source_->notifyRemoved(one->row, 1);
    }
    if (!sameRows && !filled && !one) {
        pendingRow_ = -1;
        source_->notifyReset();
    } else if (filled || run != shownRun_) {
        // A take's texts may have changed anywhere; the rows in view repaint from the data.
        if (shownCount_ > 0)
            source_->notifyChanged(0, shownCount_);
    } else if (oldSelected != shownSelected_) {
        if (oldSelected >= 0)
            source_->notifyChanged(oldSelected, 1);
        if (shownSelected_ >= 0)
            source_->notifyChanged(shownSelected_, 1);
    }
    shownRun_ = run;
    if (pendingRow_ >= 0 && pendingRow_ < static_cast<int>(shown_.size()))
        QMetaObject::invokeMethod(
            this, [this] { source_->activate(pendingRow_); }, Qt::QueuedConnection);

    // An empty list takes no focus: it would mark nothing, and letters typed there would go nowhere.
    if (model_.listFocused() && !rows_->hasFocus() && rows_->focusPolicy() != Qt::NoFocus && isVisible())
        rows_->setFocus(Qt::OtherFocusReason);
    if (pendingScroll_) {
        const int row = rowOf(*pendingScroll_);
        pendingScroll_.reset();
        if (row >= 0)
            list_->scrollToRow(rows_, row, 120, QEasingCurve::OutQuad);
    }
}

void HistoryScreen::renderPane()
{
    if (const auto take = model_.selectedSession()) {
        host_->show(q(take->id().toString()), [&]() -> QWidget* {
            if (paneFactory_)
                return paneFactory_(model_, take);
            return new DetailPane;
        });
        return;
    }
    const auto empty = model_.emptyState();
    host_->show("empty\n" + q(empty.symbol + "\n" + empty.message), [&]() -> QWidget* {
        auto* pane = new DetailPane;
        pane->addToolbarItem(new PaneToolbarTitle("History"));
        pane->addToolbarStretch();
        pane->addContent(new PaneEmptyState(q(empty.symbol), q(empty.title), q(empty.message)));
        return pane;
    });
}

void HistoryScreen::deleteConfirmed()
{
    // The list moves on by itself; what went is said, and, where nothing is left to move to (the only take a search
    // found), what the pane shows in its place, where a reader's focus is not.
    if (const std::shared_ptr<DictationSession> take = model_.pendingDeletion()) {
        deleted_ = take->persistentModelID();
        deletedTitle_ = ListRowSource::readTitle(q(HistoryScreenModel::rowTitle(*take)));
    }
    host_->removeShown(rows_, [this] { model_.answerDeletion(true); });
    sayDeletion();
}

void HistoryScreen::sayDeletion()
{
    const TakeList& list = model_.filteredSessions();
    if (!deleted_ || list.indexOf(*deleted_))
        return;
    deleted_.reset();
    QStringList said{QStringLiteral("Deleted ") + std::exchange(deletedTitle_, {})};
    if (list.empty()) {
        const auto empty = model_.emptyState();
        said << q(empty.title) << q(empty.message);
    }
    if (window()->isActiveWindow()) {
        for (const QString& part : said)
            Announcer::say(rows_, part);
        return;
    }
    // The question in front is still closing: a reader takes up the window again when it has the focus back and
    // drops what was said before; said then, after what that focus says.
    auto once = std::make_shared<QMetaObject::Connection>();
    *once = connect(qApp, &QApplication::focusChanged, rows_, [this, once, said](QWidget*, QWidget* now) {
        if (!now || now->window() != window())
            return;
        disconnect(*once);
        for (const QString& part : said)
            Announcer::say(rows_, part);
    });
}

void HistoryScreen::renderAlerts()
{
    if (model_.pendingDeletion() && !deleteAlert_) {
        auto* box = new QMessageBox(this);
        box->setObjectName("deleteAlert");
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setIcon(QMessageBox::Warning);
        styleDialog(box);
        box->setWindowTitle("Delete this recording?");
        setAlertText(box, "Delete this recording?", "The transcript and its polish go with it. This can't be undone.");
        box->addButton("Cancel", QMessageBox::RejectRole);
        QPushButton* confirm = box->addButton("Delete", QMessageBox::DestructiveRole);
        markDestructive(box, confirm);
        // Any other way of closing the question drops it.
        connect(box, &QMessageBox::finished, this, [this, box, confirm] {
            if (box->clickedButton() == confirm)
                deleteConfirmed();
            else
                model_.answerDeletion(false);
        });
        deleteAlert_ = box;
        box->open();
    }
    if (model_.exportError() && !exportAlert_) {
        auto* box = new QMessageBox(this);
        box->setObjectName("exportAlert");
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setIcon(QMessageBox::Warning);
        styleDialog(box);
        box->setWindowTitle("Export Failed");
        // The error carries a file name and the system's words: neither may be read as markup.
        setAlertText(box, "Export Failed", q(*model_.exportError()));
        box->addButton("OK", QMessageBox::RejectRole);
        connect(box, &QMessageBox::finished, this, [this] { model_.dismissExportError(); });
        exportAlert_ = box;
        box->open();
    }
}

} // namespace parlane
