#pragma once
// The coach mark's drawing: an arrow pointing up at the recording panel's Style picker over a bubble saying
// where the Style is changed.

#include <QWidget>

namespace parlane {

class StyleCoachMarkView : public QWidget {
    Q_OBJECT
public:
    explicit StyleCoachMarkView(QWidget* parent = nullptr);
};

} // namespace parlane
