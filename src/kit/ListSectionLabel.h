#pragma once
// A section heading inside a list column, in upper case.

#include "kit/MetaText.h"

namespace parlane {

class ListSectionLabel : public QWidget {
    Q_OBJECT
public:
    explicit ListSectionLabel(const QString& text, QWidget* parent = nullptr);
    MetaText* label() const { return label_; }

private:
    MetaText* label_;
};

} // namespace parlane
