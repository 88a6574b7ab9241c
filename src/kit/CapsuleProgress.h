#pragma once
// A thin progress capsule: the track (line2 unless set) with the fill in the accent over it, as wide as the
// fraction; or, while the amount is unknown, an accent segment that sweeps along the track. To assistive technology
// it is a progress bar whose value is the whole percent shown (none while the amount is unknown, as Qt's busy bar),
// told each time it passes a fifth percent: a download moves several percent a second, and a screen reader that
// falls behind on such values says nothing else meanwhile (it would miss the download's end).

#include "kit/StudioPalette.h"

#include <QWidget>

class QVariantAnimation;

namespace parlane {

class CapsuleProgress : public QWidget {
    Q_OBJECT
public:
    explicit CapsuleProgress(QWidget* parent = nullptr);

    double fraction() const { return fraction_; }
    // Clamped to 0…1; a value that is not a number counts as 0.
    void setFraction(double fraction);
    bool indeterminate() const { return indeterminate_; }
    void setIndeterminate(bool indeterminate);
    void setTrack(ColorToken track);
    // The whole percent the fill shows, as a screen reader reads it.
    int percent() const;
    // How many percent the value moves before a reader is told of it.
    static constexpr int kToldEvery = 5;

    QSize sizeHint() const override { return {360, 4}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void runSweep();

    double fraction_ = 0;
    bool indeterminate_ = false;
    ColorToken track_ = StudioPalette::line2;
    // Where the sweeping segment stands, 0…1 of its course.
    double sweep_ = 0.5;
    QVariantAnimation* animation_ = nullptr;
};

} // namespace parlane
