#pragma once
// A key cap: a key's name in an outlined box.

#include "studio/kit/OutlinedText.h"

namespace parlane {

class KeyCap : public OutlinedText {
    Q_OBJECT
public:
    explicit KeyCap(const QString& text, QWidget* parent = nullptr);
};

} // namespace parlane
