#pragma once
// The progress of the onboarding engine's download under its row: a thin bar (sweeping while the model is being
// prepared) and one line: bytes and time left, or the stalled warning in the danger colour. It only shows; it
// starts, stops and retries nothing.

#include "catalog/DownloadProgress.h"

#include <QString>
#include <QWidget>

namespace parlane {

class CapsuleProgress;
class KitText;
class SymbolView;

// A bar of the onboarding sheet, which stands in for the system's: the kit's capsule on the track of the system's
// controls, across the width it is given.
CapsuleProgress* onboardingProgressBar(QWidget* parent = nullptr);

class OnboardingDownloadBar : public QWidget {
    Q_OBJECT
public:
    OnboardingDownloadBar(const QString& engineName, const DownloadProgress& progress, QWidget* parent = nullptr);

    const DownloadProgress& progress() const { return progress_; }
    void setProgress(const DownloadProgress& progress);

    // The line as shown: the stalled message while stalled, else the detail text.
    QString line() const;

    CapsuleProgress* bar() const { return bar_; }
    KitText* lineText() const { return text_; }
    SymbolView* warningSymbol() const { return warning_; }

private:
    void render();

    QString engineName_;
    DownloadProgress progress_;
    CapsuleProgress* bar_;
    SymbolView* warning_;
    KitText* text_;
};

} // namespace parlane
