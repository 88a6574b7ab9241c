#pragma once
// An explanatory note: wrapping text in a column at most 680 wide, at the leading edge. One that comes up while
// the user reads its window is said (NoticeVoice).

#include "kit/KitText.h"

namespace parlane {

class StudioNote : public QWidget {
    Q_OBJECT
public:
    explicit StudioNote(const QString& text, QWidget* parent = nullptr);
    QString text() const { return label_->text(); }
    void setText(const QString& text);
    KitText* label() const { return label_; }

private:
    KitText* label_;
};

} // namespace parlane
