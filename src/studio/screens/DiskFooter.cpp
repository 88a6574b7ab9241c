/*
 * Lays out the footer as a hairline above a row, with the size summary on the left and the reveal
 * button pushed right by a stretch. setBytes rewrites only the summary, in place.
 */
#include "studio/screens/DiskFooter.h"

#include "platform/base/ByteCountText.h"
#include "kit/Hairline.h"
#include "kit/KitText.h"
#include "kit/StudioButton.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace parlane {

DiskFooter::DiskFooter(std::int64_t bytes, std::function<void()> reveal, QWidget* parent)
    : QWidget(parent), bytes_(bytes), summary_(new KitText(summary(bytes), StudioFont::system12, StudioPalette::ink5)),
      reveal_(new StudioButton("Show in Files", std::move(reveal)))
{
    reveal_->setLeavesScreen(true);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 26, 0, 0);
    column->setSpacing(14);
    column->addWidget(new Hairline(Hairline::Axis::horizontal, StudioPalette::line1));
    auto* row = new QHBoxLayout;
    row->setSpacing(11);
    row->addWidget(summary_, 0, Qt::AlignVCenter);
    row->addSpacing(14);
    row->addStretch(1);
    row->addWidget(reveal_, 0, Qt::AlignVCenter);
    column->addLayout(row);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void DiskFooter::setBytes(std::int64_t bytes)
{
    bytes_ = bytes;
    summary_->setText(summary(bytes));
}

QString DiskFooter::summary(std::int64_t bytes)
{
    // Zero and negative counts both read as no files. So 0 gives the notice, while 1 gives "Models
    // are using " followed by byteCountText(1).
    if (bytes < 1)
        return QStringLiteral("No model files on disk yet.");
    return QString::fromStdString("Models are using " + platform::byteCountText(bytes) + " on disk");
}

} // namespace parlane
