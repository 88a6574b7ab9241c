#pragma once
// A section heading in upper case: inside a list column, or inside a pane (18 above and 8 below, across the full
// width).

#include "kit/MetaText.h"

namespace parlane {

class SectionLabel : public QWidget {
    Q_OBJECT
public:
    enum class Place { list, pane };

    explicit SectionLabel(const QString& text, Place place = Place::list, QWidget* parent = nullptr);
    MetaText* label() const { return label_; }
    // The heading as it was given, before it is shown in upper case.
    const QString& text() const { return text_; }

private:
    QString text_;
    MetaText* label_;
};

} // namespace parlane
