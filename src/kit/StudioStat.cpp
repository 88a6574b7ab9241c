#include "kit/StudioStat.h"

#include <QVBoxLayout>

namespace parlane {

StudioStat::StudioStat(const QString& label, const QString& value, QWidget* parent)
    : QWidget(parent), label_(new MetaText(label, StudioFont::mono10_5, StudioPalette::ink6, 0.6)),
      value_(new KitText(value, StudioFont::semibold15, StudioPalette::ink2))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    layout->addWidget(label_, 0, Qt::AlignLeft);
    layout->addWidget(value_, 0, Qt::AlignLeft);
    // A long value (a source path, a creator) wraps where a row of figures runs out of width.
    value_->setWrapping(true);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

} // namespace parlane
