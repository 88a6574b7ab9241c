#pragma once
// The recording panel's content for one take: while the take records (and in every state but a failure) a small
// bar with the live waveform or "PAUSED", a divider and the Style picker; after a failure its title, its cause and
// "Dismiss". It draws its own rounded fill and outline in the panel colours of the appearance it paints in, and
// follows the take controller; choices go back to the controller.

#include "dictation/TakeController.h"

#include <QAbstractButton>
#include <QWidget>

#include <memory>

namespace parlane {

class KitText;
class StylePickerMenu;
class WaveformView;

class RecordView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMarginH = 14;
    static constexpr int kMarginV = 10;
    static constexpr double kRadius = 12;
    static constexpr int kSlotWidth = 60;
    static constexpr int kSlotHeight = 16;
    static constexpr int kSpacing = 10;
    static constexpr int kFailureColumnWidth = 280;

    explicit RecordView(std::shared_ptr<TakeController> take, QWidget* parent = nullptr);
    ~RecordView() override;

    TakeController& take() const { return *take_; }
    bool showsFailure() const;

    QWidget* levelSlot() const { return slot_; }
    WaveformView* waveform() const { return waveform_; }
    KitText* pausedText() const { return paused_; }
    StylePickerMenu* picker() const { return picker_; }
    KitText* failureTitle() const { return failureTitle_; }
    KitText* failureCause() const { return failureCause_; }
    QAbstractButton* dismissButton() const { return dismiss_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void follow();
    void followStyles();
    void placeWaveform();

    std::shared_ptr<TakeController> take_;
    QWidget* capture_;
    QWidget* slot_;
    WaveformView* waveform_;
    KitText* paused_;
    StylePickerMenu* picker_;
    QWidget* failure_;
    KitText* failureTitle_;
    KitText* failureCause_;
    QAbstractButton* dismiss_;
};

} // namespace parlane
