#pragma once
// The progress of the onboarding engine's download under its row: a thin bar (sweeping while the model is being
// prepared) and one line: bytes and time left, or the stalled warning in the danger colour. It only shows; it
// starts, stops and retries nothing.

#include "catalog/DownloadProgress.h"

#include <QString>
#include <QWidget>

class QVariantAnimation;

namespace parlane {

class KitText;
class SymbolView;

// A thin linear bar: filled to a fraction, or a sweeping segment when indeterminate.
class OnboardingProgressLine : public QWidget {
    Q_OBJECT
public:
    explicit OnboardingProgressLine(QWidget* parent = nullptr);

    double fraction() const { return fraction_; }
    void setFraction(double fraction);
    bool isIndeterminate() const { return indeterminate_; }
    void setIndeterminate(bool indeterminate);

    QSize sizeHint() const override { return {120, 4}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    // Sweeps only while indeterminate and shown: a hidden page's sweep would wake the program 60 times a second.
    void runSweep();

    double fraction_ = 0;
    bool indeterminate_ = false;
    double sweep_ = 0;
    QVariantAnimation* animation_;
};

class OnboardingDownloadBar : public QWidget {
    Q_OBJECT
public:
    OnboardingDownloadBar(const QString& engineName, const DownloadProgress& progress, QWidget* parent = nullptr);

    const DownloadProgress& progress() const { return progress_; }
    void setProgress(const DownloadProgress& progress);

    // The line as shown: the stalled message while stalled, else the detail text.
    QString line() const;

    OnboardingProgressLine* bar() const { return bar_; }
    KitText* lineText() const { return text_; }
    SymbolView* warningSymbol() const { return warning_; }

private:
    void render();

    QString engineName_;
    DownloadProgress progress_;
    OnboardingProgressLine* bar_;
    SymbolView* warning_;
    KitText* text_;
};

} // namespace parlane
