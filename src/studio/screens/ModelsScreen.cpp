#include "studio/screens/ModelsScreen.h"

#include "kit/Announcer.h"
#include "kit/DetailPane.h"
#include "kit/DataRowSource.h"
#include "kit/ListColumn.h"
#include "kit/ListRows.h"
#include "kit/PaneCrumb.h"
#include "kit/PaneEmptyState.h"
#include "kit/PaneHost.h"
#include "kit/PaneStats.h"
#include "kit/QtText.h"
#include "kit/SectionLabel.h"
#include "kit/SpacedAbove.h"
#include "kit/PaneToolbarTitle.h"
#include "kit/StudioButton.h"
#include "kit/StudioColumns.h"
#include "kit/StudioNote.h"
#include "kit/TabOrder.h"
#include "studio/screens/DiskFooter.h"
#include "studio/screens/DownloadBar.h"
#include "studio/screens/InlineMessage.h"
#include "studio/screens/LicenseLine.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QShowEvent>
#include <QVBoxLayout>

#include <memory>
#include <utility>

namespace parlane {

ModelsScreen::ModelsScreen(platform::ModelContext& context, ModelStoreViewModel& store,
                           ModelsScreenModel::Services services, QWidget* parent)
    : QWidget(parent), model_(context, store, std::move(services)), list_(new ListColumn("Models")),
      host_(new PaneHost)
{
    for (EngineRole role : ModelsScreenModel::listedRoles()) {
        Section& section = sections_[role];
        const std::string raw(toRaw(role));
        section.label = new SectionLabel(q(ModelsScreenModel::roleTitle(role)));
        section.label->setObjectName(q(raw + "Label"));
        section.source = new DataRowSource(
            [this, &section](int i) {
                if (i < static_cast<int>(section.shown.size()))
                    model_.select(section.shown[i]);
            },
            this);
        section.rows = new ListRows(section.source);
        section.rows->setObjectName(q(raw + "Rows"));
        list_->addContent(section.label);
        list_->addContent(section.rows);
    }
    list_->contentLayout()->addStretch(1);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new StudioColumns(list_, host_));

    // A focus the pane cannot keep (the model in use: only Remove and a greyed "In use" are left there) goes to the
    // model's row, which says it is in use.
    host_->setRecordRows([this]() -> ListRows* {
        const auto engine = model_.selectedEngine();
        const auto section = engine ? sections_.find(engine->role) : sections_.end();
        return section == sections_.end() ? nullptr : section->second.rows;
    });
    connect(&model_, &ModelsScreenModel::changed, this, &ModelsScreen::render);
    render();
}

ModelsScreen::~ModelsScreen()
{
    appearance_.cancel();
}

void ModelsScreen::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (event->spontaneous())
        return;
    appearance_.cancel();
    auto body = [this](std::stop_token) -> QCoro::Task<void> { co_await model_.prepare(); };
    appearance_ = platform::startIn(model_.services().tasks, std::move(body));
}

void ModelsScreen::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    if (!event->spontaneous())
        appearance_.cancel();
}

void ModelsScreen::render()
{
    renderList();
    renderPane();
}

void ModelsScreen::renderList()
{
    list_->setAccessory(q(model_.countText()), std::nullopt);
    for (auto& [role, section] : sections_) {
        std::vector<Engine> engines = model_.store().engines(role);
        std::vector<ListRowData> data;
        data.reserve(engines.size());
        for (const Engine& engine : engines) {
            ListRowData row;
            row.title = q(engine.displayName);
            row.meta = q(model_.rowMeta(engine));
            row.showsDot = true;
            row.isSelected = model_.isSelected(engine);
            row.titleLineLimit = 2;
            if (const auto badge = model_.rowBadge(engine))
                (badge->muted ? row.mutedBadges : row.badges) << q(badge->text);
            // Its meta lacks the state word the others have, and its badge is none: the pane's status.
            if (model_.state(engine).kind == EngineInstallState::Kind::installed && !model_.isInUse(engine))
                row.spokenState = q(model_.statusText(engine)).toLower();
            data.push_back(std::move(row));
        }
        const bool sameRows = engines.size() == section.shown.size() &&
            std::equal(engines.begin(), engines.end(), section.shown.begin());
        section.shown = std::move(engines);
        section.source->setRows(std::move(data), sameRows);
    }
}

void ModelsScreen::renderPane()
{
    const auto engine = model_.selectedEngine();
    if (!engine) {
        host_->show(QStringLiteral("empty"), [this] { return makeEmptyPane(); });
        return;
    }
    host_->show(QStringLiteral("engine/") + q(engine->id), [&] { return makePane(*engine); });
    updatePane(*engine);
}

QWidget* ModelsScreen::makeEmptyPane()
{
    pane_ = {};
    auto* pane = new DetailPane;
    pane_.title = new PaneToolbarTitle("Models");
    pane->addToolbarItem(pane_.title);
    pane->addToolbarStretch();
    pane->addContent(new PaneEmptyState("cube", "No engines yet",
                                        "The model manifest didn't load, so there's nothing to choose between. "
                                        "Reinstalling the app should restore it."));
    return pane;
}

QWidget* ModelsScreen::makePane(const Engine& engine)
{
    pane_ = {};
    auto* pane = new DetailPane;
    pane_.title = new PaneToolbarTitle(q(engine.displayName));
    pane->addToolbarItem(pane_.title);
    pane->addToolbarStretch();
    if (model_.offersSetup(engine)) {
        pane_.setup = new StudioButton("Set up transcription", [this] { model_.openOnboarding(); });
        pane_.setup->setObjectName("setUpTranscription");
        pane->addToolbarItem(pane_.setup);
    }
    pane_.buttonBar = new QWidget;
    auto* buttons = new QHBoxLayout(pane_.buttonBar);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(pane->toolbarLayout()->spacing());
    pane->addToolbarItem(pane_.buttonBar);

    pane_.crumb = new PaneCrumb({});
    pane->addContent(pane_.crumb);
    pane_.summary = new StudioNote(q(engine.summary));
    pane->addContent(pane_.summary);
    if (engine.model) {
        pane_.license = new LicenseLine(*engine.model);
        pane->addContent(spacedAbove(pane_.license, 14));
    }

    DownloadProgress none;
    none.modelID = engine.id;
    pane_.downloadBar = new DownloadBar(none);
    pane->addContent(spacedAbove(pane_.downloadBar, 18));
    pane_.stalled = new InlineMessage("exclamationmark.triangle", q(stalledDownloadMessage()),
                                      InlineMessage::Tone::danger);
    pane_.stalled->setObjectName("stalledMessage");
    pane->addContent(spacedAbove(pane_.stalled, 11));
    pane_.failure = new InlineMessage("exclamationmark.triangle", {}, InlineMessage::Tone::danger);
    pane_.failure->setObjectName("failureMessage");
    pane->addContent(spacedAbove(pane_.failure, 18));
    pane_.unavailable = new InlineMessage("lock", {}, InlineMessage::Tone::muted);
    pane_.unavailable->setObjectName("unavailableMessage");
    pane->addContent(spacedAbove(pane_.unavailable, 18));
    pane_.notice = new InlineMessage("arrow.triangle.swap", {}, InlineMessage::Tone::muted);
    pane_.notice->setObjectName("noticeMessage");
    pane->addContent(spacedAbove(pane_.notice, 18));

    PaneStats::Stats stats;
    for (const auto& [label, value] : ModelsScreenModel::stats(engine))
        stats.emplace_back(q(label), q(value));
    pane_.stats = new PaneStats(stats);
    pane->addContent(pane_.stats);
    // An engine of the system's own has no files: what lies in the models folder is no matter of its pane.
    if (engine.model) {
        pane_.footer = new DiskFooter(model_.diskBytes(), [this] { model_.revealModelsFolder(); });
        pane->addContent(pane_.footer);
    }
    return pane;
}

void ModelsScreen::updatePane(const Engine& engine)
{
    pane_.title->setText(q(engine.displayName));
    updateButtons(engine);
    QStringList crumb;
    for (const std::string& part : model_.crumb(engine))
        crumb << q(part);
    pane_.crumb->setParts(crumb);
    pane_.summary->setText(q(engine.summary));

    const EngineInstallState state = model_.state(engine);
    const bool downloading = state.kind == EngineInstallState::Kind::downloading;
    // Before the notices show, which say their own texts after it.
    sayDownload(state.kind);
    sayInUse(model_.isInUse(engine));
    if (downloading)
        pane_.downloadBar->setProgress(state.progress);
    showHolder(pane_.downloadBar, downloading);
    showHolder(pane_.stalled, downloading && state.progress.phase == DownloadPhase::stalled);
    pane_.failure->setText(q(state.text));
    showHolder(pane_.failure, state.kind == EngineInstallState::Kind::failed);
    pane_.unavailable->setText(q(state.text));
    showHolder(pane_.unavailable, state.kind == EngineInstallState::Kind::unavailable);
    const auto& notice = model_.store().notice();
    pane_.notice->setText(q(notice.value_or(std::string())));
    showHolder(pane_.notice, notice.has_value());
    if (pane_.footer)
        pane_.footer->setBytes(model_.diskBytes());
}

void ModelsScreen::sayDownload(EngineInstallState::Kind now)
{
    using Kind = EngineInstallState::Kind;
    const std::optional<Kind> was = std::exchange(pane_.shownKind, now);
    if (!was || *was == now)
        return;
    // A download that ended shows as not installed until the models on disk are read again: its end is said when it
    // shows installed. A cancel, which also ends there, is said by the focus on the button that takes its place.
    if (*was == Kind::downloading)
        pane_.downloadEnding = true;
    QString said;
    if (now == Kind::downloading) {
        said = QStringLiteral("Download started");
        pane_.downloadEnding = false;
    } else if (pane_.downloadEnding && (now == Kind::installed || now == Kind::failed)) {
        said = now == Kind::installed ? QStringLiteral("Download finished") : QStringLiteral("Download failed");
        pane_.downloadEnding = false;
    }
    if (isVisible())
        Announcer::say(pane_.title, said);
}

void ModelsScreen::sayInUse(bool inUse)
{
    const std::optional<bool> was = std::exchange(pane_.shownInUse, inUse);
    if (!was || *was || !inUse || !isVisible())
        return;
    const QString said = QStringLiteral("In use");
    // The pressed button gave way to a greyed one that the focus cannot reach, and the pane is finding the focus a
    // place: said where it lands, unless that is the model's row, which says so itself.
    if (window()->focusWidget() != host_) {
        Announcer::say(pane_.title, said);
        return;
    }
    auto once = std::make_shared<QMetaObject::Connection>();
    *once = connect(qApp, &QApplication::focusChanged, pane_.title, [this, once, said](QWidget*, QWidget* now) {
        if (!now || now->window() != window())
            return;
        disconnect(*once);
        if (!qobject_cast<ListRows*>(now))
            Announcer::say(pane_.title, said);
    });
}

StudioButton* ModelsScreen::makeButton(const ModelsScreenModel::Button& spec, const std::string& id)
{
    using Action = ModelsScreenModel::Action;
    auto* button = new StudioButton(q(spec.title));
    button->setProminent(spec.prominent);
    button->setDestructive(spec.destructive);
    button->setDisabledState(spec.disabled);
    button->setStopsOnly(spec.action == Action::cancel);
    if (spec.action == Action::none)
        return button;
    button->setAction([this, action = spec.action, id] {
        // The engine as the catalogue holds it when the button is pressed.
        const auto current = model_.store().engine(id);
        if (!current)
            return;
        model_.perform(action, *current);
        // Remove acts at once, with no question: what went is said, as Delete says it. A refused removal shows why.
        if (action == Action::remove && !model_.store().installedIDs().contains(id))
            Announcer::say(pane_.title, QStringLiteral("Removed ") + q(current->displayName));
    });
    return button;
}

void ModelsScreen::updateButtons(const Engine& engine)
{
    std::vector<ModelsScreenModel::Button> wanted = model_.stateButtons(engine);
    if (wanted == pane_.shownButtons)
        return;
    auto* layout = static_cast<QHBoxLayout*>(pane_.buttonBar->layout());
    // A button the new state has as it was stays (a download's Cancel through its phases), the focus on it: one made
    // anew in its place would take the focus again, which a reader says again.
    std::vector<StudioButton*> placed(wanted.size(), nullptr);
    for (std::size_t shown = 0; shown < pane_.buttons.size(); ++shown) {
        for (std::size_t i = 0; i < wanted.size(); ++i) {
            if (!placed[i] && wanted[i] == pane_.shownButtons[shown]) {
                placed[i] = std::exchange(pane_.buttons[shown], nullptr);
                break;
            }
        }
    }
    for (StudioButton* button : pane_.buttons) {
        if (!button)
            continue;
        // The pressed button may be among them, still inside its click: it goes on a later turn.
        layout->removeWidget(button);
        button->hide();
        button->deleteLater();
    }
    pane_.buttons.clear();
    for (std::size_t i = 0; i < wanted.size(); ++i) {
        StudioButton* button = placed[i] ? placed[i] : makeButton(wanted[i], engine.id);
        layout->removeWidget(button);
        layout->addWidget(button);
        pane_.buttons.push_back(button);
    }
    // In the bar's place in the Tab order, before the content, as on every screen; but "Remove" acts at once on
    // gigabytes, the model in use too: Tab from the list reaches first what one comes for, and "Remove" last. A
    // download's "Cancel" only stops it, and stays in its place.
    chainBarButtons(pane_.buttonBar, host_->content(), pane_.buttons);
    pane_.shownButtons = std::move(wanted);
}

} // namespace parlane
