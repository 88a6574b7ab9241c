#pragma once
// A heading inside a pane: upper case, 18 above and 8 below, across the full width.

#include "kit/MetaText.h"

namespace parlane {

class PaneSectionLabel : public QWidget {
    Q_OBJECT
public:
    explicit PaneSectionLabel(const QString& text, QWidget* parent = nullptr);
    MetaText* label() const { return label_; }

private:
    MetaText* label_;
};

} // namespace parlane
