#pragma once
// The deck's round record button: a 44-point disc in the accent gradient with a ring, showing "stop.fill"
// while the take captures and "mic.fill" otherwise; its tooltip and accessible name follow. Dimmed and without
// effect while no take can start, its tooltip and accessible description then saying why.

#include "dictation/CapturePhase.h"

#include "kit/ButtonKeys.h"

#include <QAbstractButton>

#include <functional>

namespace parlane {

class MicButton : public ButtonKeys<QAbstractButton> {
    Q_OBJECT
public:
    explicit MicButton(std::function<void()> action, QWidget* parent = nullptr);

    void setPhase(CapturePhase phase);
    CapturePhase phase() const { return phase_; }
    // A button that cannot start a take: dimmed, deaf to clicks, with `reason` as its help. An empty reason
    // makes it the record button again.
    void setRefusal(const QString& reason);
    // "stop.fill" or "mic.fill".
    QString symbolName() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void updateHelp();

    CapturePhase phase_ = CapturePhase::idle;
    QString refusal_;
};

} // namespace parlane
