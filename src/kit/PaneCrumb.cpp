#include "kit/PaneCrumb.h"

#include "kit/MetaText.h"

#include <QVBoxLayout>

namespace parlane {

QString PaneCrumb::joined(const QStringList& parts)
{
    return parts.join(QStringLiteral(" · ")).toUpper();
}

PaneCrumb::PaneCrumb(const QStringList& parts, QWidget* parent)
    : QWidget(parent), line_(new MetaText(joined(parts), StudioFont::mono10_5, StudioPalette::ink6, 0.6))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 18);
    layout->addWidget(line_);
    // A long crumb (a long Style name) wraps rather than widen the pane past its window.
    line_->setWrapping(true);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void PaneCrumb::setParts(const QStringList& parts)
{
    line_->setText(joined(parts));
}

} // namespace parlane
