#pragma once
// The toolbar's title: one line.

#include "kit/KitText.h"

namespace parlane {

class PaneToolbarTitle : public KitText {
    Q_OBJECT
public:
    explicit PaneToolbarTitle(const QString& text, QWidget* parent = nullptr);
};

} // namespace parlane
