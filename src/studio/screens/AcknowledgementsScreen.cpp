/*
 * Shows the acknowledgements screen: a list column of credited entries, one section per kind,
 * beside a pane host with the selected entry's details. The model drives it: each changed signal
 * re-renders the list, the pane and any notice about an address that could not open. Row clicks,
 * the Source and License buttons and showing the screen call back into the model. Detail panes are
 * built by the host from a key and a factory, with a key per selected entry.
 */
#include "studio/screens/AcknowledgementsScreen.h"

#include "kit/DetailPane.h"
#include "kit/DataRowSource.h"
#include "kit/ListColumn.h"
#include "kit/ListRows.h"
#include "kit/PaneCrumb.h"
#include "kit/PaneEmptyState.h"
#include "kit/PaneHost.h"
#include "kit/PaneStats.h"
#include "kit/PaneToolbarTitle.h"
#include "kit/QtText.h"
#include "kit/SectionLabel.h"
#include "kit/Question.h"
#include "kit/ReadByKeys.h"
#include "kit/StudioButton.h"
#include "kit/StudioColumns.h"
#include "kit/StudioNote.h"
#include "studio/screens/NoticeBlock.h"

#include <QShowEvent>
#include <QVBoxLayout>

#include <algorithm>

namespace parlane {
AcknowledgementsScreen::AcknowledgementsScreen(platform::WebAddressOpener& webAddresses,
                                               AcknowledgementsScreenModel::Loader loader, LicenseText::Cache& cache,
                                               QWidget* parent)
    : QWidget(parent), model_(webAddresses, std::move(loader), cache), list_(new ListColumn("Acknowledgements")),
      host_(new PaneHost)
{
    for (Acknowledgement::Kind kind : Acknowledgement::allKinds) {
        // The row callback keeps a reference to this section, so sections_ must never move or drop
        // it while the screen lives.
        Section& section = sections_[kind];
        section.label = new SectionLabel(q(AcknowledgementsScreenModel::sectionTitle(kind)));
        section.label->setObjectName(q(std::string(Acknowledgement::toRaw(kind)) + "Label"));
        section.source = new DataRowSource(
            [this, &section](int i) {
                // An index past the shown entries, with rows out of step with the model, selects
                // nothing.
                if (i < static_cast<int>(section.shown.size()))
                    model_.select(section.shown[i].id);
            },
            this);
        section.rows = new ListRows(section.source);
        section.rows->setObjectName(q(std::string(Acknowledgement::toRaw(kind)) + "Rows"));
        list_->addContent(section.label);
        list_->addContent(section.rows);
    }

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new StudioColumns(list_, host_));

    // Every model change re-renders all three parts; the first render fills them before the screen
    // is shown.
    connect(&model_, &AcknowledgementsScreenModel::changed, this, &AcknowledgementsScreen::render);
    render();
}

void AcknowledgementsScreen::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Only Qt's non-spontaneous show reaches the model; the window system's spontaneous one would
    // count a second appearance.
    if (!event->spontaneous())
        model_.appear();
}

void AcknowledgementsScreen::render()
{
    renderList();
    renderPane();
    renderNotice();
}

void AcknowledgementsScreen::renderNotice()
{
    const auto& address = model_.unopenedAddress();
    // Nothing to show without an address, and no second notice while unopenedNotice_ is set.
    if (!address || unopenedNotice_)
        return;
    unopenedNotice_ = openUnopenedAddressNotice(this, q(*address));
    // However it closes, the address is dropped.
    connect(unopenedNotice_, &QMessageBox::finished, this, [this] { model_.dismissUnopenedAddress(); });
}

void AcknowledgementsScreen::renderList()
{
    list_->setAccessory(q(model_.countText()), std::nullopt);
    for (auto& [kind, section] : sections_) {
        std::vector<Acknowledgement> entries = model_.entries(kind);
        std::vector<ListRowData> data;
        data.reserve(entries.size());
        for (const Acknowledgement& entry : entries) {
            ListRowData row;
            row.title = q(entry.name);
            row.meta = q(AcknowledgementsScreenModel::meta(entry));
            row.showsDot = true;
            row.isSelected = model_.isSelected(entry);
            row.titleLineLimit = 2;
            // A long creator wraps rather than lose its end.
            row.metaLineLimit = 2;
            data.push_back(std::move(row));
        }
        // Compared with the last shown entries so setRows can be told the rows are unchanged.
        const bool sameRows = entries == section.shown;
        // shown maps a row index back to its entry for the row callback.
        section.shown = std::move(entries);
        section.source->setRows(std::move(data), sameRows);
        // A kind without entries shows nothing, not even its label.
        section.label->setVisible(!section.shown.empty());
        section.rows->setVisible(!section.shown.empty());
    }
}

void AcknowledgementsScreen::renderPane()
{
    const Acknowledgement* entry = model_.selectedEntry();
    // No selection shows the empty pane under the fixed key "empty".
    if (!entry) {
        host_->show(QStringLiteral("empty"), [this] { return makeEmptyPane(); });
        return;
    }
    // Another entry gets a new pane (its scroll position starts afresh).
    host_->show(QStringLiteral("entry/") + q(entry->id), [&] { return makePane(*entry); });
}

QWidget* AcknowledgementsScreen::makeEmptyPane()
{
    // Reset first so pane_ holds only the widgets of the pane being built.
    pane_ = {};
    auto* pane = new DetailPane;
    pane_.title = new PaneToolbarTitle("Acknowledgements");
    pane->addToolbarItem(pane_.title);
    pane->addToolbarStretch();
    pane->addContent(new PaneEmptyState(
        "text.book.closed", "Nothing to credit",
        "The bundled manifests didn't load, so there is nothing to show. Reinstalling the app should restore them."));
    return pane;
}

QWidget* AcknowledgementsScreen::makePane(const Acknowledgement& entry)
{
    // Reset first so pane_ never points into an earlier entry's pane.
    pane_ = {};
    auto* pane = new DetailPane;
    pane_.title = new PaneToolbarTitle(q(entry.name));
    pane->addToolbarItem(pane_.title);
    pane->addToolbarStretch();
    // openSource and openLicense take no entry, so the model acts on its own selection.
    pane_.source = new StudioButton("Source", [this] { model_.openSource(); });
    pane_.source->setObjectName("Source");
    pane_.source->setLeavesScreen(true);
    pane->addToolbarItem(pane_.source);
    pane_.license = new StudioButton("License", [this] { model_.openLicense(); });
    pane_.license->setObjectName("License");
    pane_.license->setLeavesScreen(true);
    pane->addToolbarItem(pane_.license);

    QStringList crumb;
    for (const std::string& part : AcknowledgementsScreenModel::crumb(entry))
        crumb << q(part);
    pane_.crumb = new PaneCrumb(crumb);
    pane->addContent(pane_.crumb);
    // The summary is optional; without it the notice heading follows the crumb directly.
    if (entry.summary) {
        pane_.summary = new StudioNote(q(*entry.summary));
        pane->addContent(pane_.summary);
    }
    auto* noticeHeading = new SectionLabel("Required notice", SectionLabel::Place::pane);
    pane->addContent(noticeHeading);
    pane_.notice = new NoticeBlock(q(entry.requiredNotice()));
    // Each text is named by its heading: a click focuses even one that is no Tab stop.
    pane_.notice->textView()->setAccessibleName(noticeHeading->text());
    pane->addContent(pane_.notice);
    auto* fullText = new SectionLabel("Full license text", SectionLabel::Place::pane);
    pane->addContent(fullText);
    // Without a licence text, a notice built from the licence name takes its place under the same
    // heading and is named by it too.
    if (const auto text = model_.licenseText(entry)) {
        pane_.licenseText = new LicenseTextBlock(q(*text));
        // The text one comes here for: a stop of its own, read line by line, named by its heading.
        readByKeys(pane_.licenseText->textView());
        pane_.licenseText->textView()->setAccessibleName(fullText->text());
        pane->addContent(pane_.licenseText);
    } else {
        pane_.missingText = new NoticeBlock(q(AcknowledgementsScreenModel::missingTextNotice(entry.license)));
        pane_.missingText->textView()->setAccessibleName(fullText->text());
        pane->addContent(pane_.missingText);
    }
    PaneStats::Stats stats;
    // Each label and value pair from the model becomes one stat.
    for (const auto& [label, value] : AcknowledgementsScreenModel::stats(entry))
        stats.emplace_back(q(label), q(value));
    pane_.stats = new PaneStats(stats);
    pane->addContent(pane_.stats);
    return pane;
}

} // namespace parlane
