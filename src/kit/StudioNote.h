#pragma once
// An explanatory note: wrapping text in a column at most 680 wide, at the leading edge.

#include "kit/KitText.h"

namespace parlane {

class StudioNote : public QWidget {
    Q_OBJECT
public:
    explicit StudioNote(const QString& text, QWidget* parent = nullptr);
    QString text() const { return label_->text(); }
    void setText(const QString& text) { label_->setText(text); }
    KitText* label() const { return label_; }

private:
    KitText* label_;
};

} // namespace parlane
