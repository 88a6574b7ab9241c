#pragma once
// A small outlined text badge; muted badges are grey, the others blue.

#include "kit/OutlinedText.h"

namespace parlane {

class StudioBadge : public OutlinedText {
    Q_OBJECT
public:
    StudioBadge(const QString& text, bool muted = false, QWidget* parent = nullptr);
    bool muted() const { return muted_; }
    void setMuted(bool muted);

    static Look lookFor(bool muted);

private:
    bool muted_;
};

} // namespace parlane
