#pragma once
// A key cap: a key's name in an outlined box. A chord that another program holds is struck through in the
// warning colour.

#include "kit/OutlinedText.h"

namespace parlane {

class KeyCap : public OutlinedText {
    Q_OBJECT
public:
    explicit KeyCap(const QString& text, QWidget* parent = nullptr);

    bool isHeldElsewhere() const { return heldElsewhere_; }
    void setHeldElsewhere(bool held);

    static Look lookFor(bool heldElsewhere);

private:
    bool heldElsewhere_ = false;
};

} // namespace parlane
