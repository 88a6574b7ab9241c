#pragma once
// The onboarding sheet over the studio window: a window-modal dialog of two pages, the essentials (permissions,
// the transcription engine and its download, Continue) and the first take (the dictation key, Start Dictating).
// It closes only through "Skip for now", "Start Dictating" or its presenter (dismiss()): its close button asks
// the presenter (closeRequested), and Escape and reject() are ignored, so that leaving a key capture with Escape
// never closes it. The pages follow the model, which follows the shared model
// store, and are rebuilt one event-loop turn after a change that alters what they say (OnboardingPageFace), the
// keyboard's focus kept on the control of the same name (FocusHeir); a change that only moves the download's figures
// moves the bar shown and builds nothing.

#include "app/OnboardingModel.h"
#include "app/views/OnboardingPageFace.h"
#include "platform/async/TaskScope.h"

#include <QDialog>

#include <memory>

class QStackedLayout;

namespace parlane {

class BindRow;
class StudioButton;

class OnboardingView : public QDialog {
    Q_OBJECT
public:
    // Starts preparing at once. `context`, `store`, `hotKeys` and `coordinator` must outlive the sheet.
    OnboardingView(platform::ModelContext& context, ModelStoreViewModel& store, platform::HotKeyKit& hotKeys,
                   const RecordingCoordinator& coordinator, OnboardingServices services, QWidget* parent = nullptr);
    ~OnboardingView() override;

    OnboardingModel& model() const { return *model_; }

    // The presenter's way to close the sheet.
    void dismiss();
    void reject() override;

    // Builds the page for the model's state now (otherwise it happens one turn after each change).
    void rebuildNow();

    static constexpr int kMinimumWidth = 520;
    static constexpr int kMinimumHeight = 440;
    // Room left for the title bar and frame where the window manager has not told them yet.
    static constexpr int kFrameAllowance = 40;

signals:
    // The sheet went: through Skip, Start Dictating or dismiss(). The presenter's flag becomes false.
    void closed();
    // The window manager's close button was pressed; the sheet stays up.
    void closeRequested();

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void scheduleRebuild();
    void fitHeight();
    // Announces a recording of the key row started or ended since the page was last made.
    void announceKeyRecording();
    QWidget* buildEssentials(const OnboardingPageFace::Essentials& shown);
    QWidget* buildFirstTake(const OnboardingPageFace::FirstTake& shown);
    QWidget* buildTranscriptionSection(const OnboardingPageFace::Transcription& shown);
    // The page: `body` scrolls when the screen is too short for it, `footer` (the buttons) stays below.
    QWidget* scrolledPage(QWidget* body, QWidget* footer);

    OnboardingModel* model_;
    QStackedLayout* stack_;
    QWidget* spinner_;
    QWidget* page_ = nullptr;
    QWidget* body_ = nullptr;
    QWidget* footer_ = nullptr;
    StudioButton* defaultButton_ = nullptr;
    bool rebuildPending_ = false;
    bool closing_ = false;
    std::optional<OnboardingFlow::Step> shownStep_;
    // What the page shown says; a change that leaves it equal moves only the download's bar.
    std::optional<OnboardingPageFace> shownFace_;
    // The first take page's key row, and whether it showed a recording when it was made.
    BindRow* keyRow_ = nullptr;
    std::optional<bool> shownCapturing_;
    // Preparing and the permission reads; the model guards itself, so they only need ending with the sheet.
    platform::TaskScope tasks_;
};

} // namespace parlane
