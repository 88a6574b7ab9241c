/*
 * Builds one row: the upper-cased licence line and an "Acknowledgements" button, left-aligned with
 * a trailing stretch inside a CappedLayout. A click posts a notification asking for the
 * Acknowledgements screen on the model's entry.
 */
#include "studio/screens/LicenseLine.h"

#include "app/AppNotifications.h"
#include "platform/async/NotificationCenter.h"
#include "kit/CappedLayout.h"
#include "kit/MetaText.h"
#include "kit/StudioButton.h"

#include <QHBoxLayout>

namespace parlane {

LicenseLine::LicenseLine(const ManifestModel& model, QWidget* parent)
    : QWidget(parent), line_(new MetaText(text(model), StudioFont::mono10_5, StudioPalette::ink6, 0.6)),
      button_(new StudioButton("Acknowledgements", [id = model.id] { openAcknowledgements(id); }))
{
    button_->setLeavesScreen(true);
    auto* inner = new QWidget;
    auto* row = new QHBoxLayout(inner);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addWidget(line_, 0, Qt::AlignVCenter);
    row->addWidget(button_, 0, Qt::AlignVCenter);
    row->addStretch(1);
    auto* capped = new CappedLayout(this);
    capped->setWidget(inner);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QString LicenseLine::text(const ManifestModel& model)
{
    return QString::fromStdString(model.license.spdxID + " · " + model.attribution.creator).toUpper();
}

void LicenseLine::openAcknowledgements(const std::string& modelID)
{
    platform::NotificationCenter::defaultCenter().post(
        kShowStudioScreen, {{kShowStudioScreenKey, QStringLiteral("Acknowledgements")},
                            {kShowStudioScreenEntryKey, QString::fromStdString(modelID)}});
}

} // namespace parlane
