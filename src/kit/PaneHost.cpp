#include "kit/PaneHost.h"

#include <QVBoxLayout>

namespace parlane {

PaneHost::PaneHost(QWidget* parent) : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
}

QWidget* PaneHost::show(const QString& identity, const std::function<QWidget*()>& make)
{
    if (content_ && identity_ == identity)
        return content_;
    clear();
    content_ = make();
    identity_ = identity;
    ++builds_;
    layout()->addWidget(content_);
    return content_;
}

void PaneHost::clear()
{
    if (content_) {
        content_->hide();
        content_->deleteLater();
        content_->setParent(nullptr);
    }
    content_ = nullptr;
    identity_.reset();
}

} // namespace parlane
