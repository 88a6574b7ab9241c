#pragma once
// The studio window scene: each opening makes a QMainWindow (deleted when closed) holding MainView, registered
// with the window tracker; every showing of its root runs the start-up chain; the onboarding sheet follows the
// application's showOnboarding; "parlane.openOnboarding" raises it while a window is open; and the window's
// "Parlane" menu holds "Check for Updates…", "Reset Onboarding…" and "Quit Parlane", opened by F10 or Alt+P as well
// as by the pointer. Main thread.

#include "app/AppNotifications.h"
#include "app/LaunchChain.h"
#include "app/OnboardingModel.h"
#include "app/ResetOnboardingCommand.h"
#include "app/views/OnboardingView.h"
#include "platform/async/Lifetime.h"
#include "platform/async/Signal.h"
#include "platform/async/TaskScope.h"
#include "studio/MainView.h"
#include "studio/StudioWindowTracker.h"
#include "studio/screens/License.h"

#include <QAction>
#include <QMainWindow>
#include <QObject>
#include <QPointer>

#include <functional>
#include <stop_token>

namespace parlane {

class ModelStoreViewModel;
class ParlaneApp;
class SoftwareUpdates;

// Set in the standard defaults once the "still running" notice has shown.
inline constexpr const char* kRunningOnNoticeShownKey = "RunningOnNoticeShown";

class StudioScene : public QObject {
    Q_OBJECT
public:
    struct Services {
        CaptureDeckModel::Services deck;
        LaunchChainServices chain;
        // The sheet's services; the application's when empty.
        std::function<OnboardingServices()> onboarding;
        // Asks "Reset onboarding?" over the window (or none), answering no once the stop is requested; the alert
        // when empty.
        std::function<QCoro::Task<bool>(QWidget*, std::stop_token)> confirmReset;
        // Whether a tray host shows the menu-bar item; the behaviour settings' answer when empty.
        std::function<bool()> trayAvailable;
    };

    StudioScene(ParlaneApp& app, Services services, QObject* parent = nullptr);
    explicit StudioScene(ParlaneApp& app) : StudioScene(app, Services()) {}
    ~StudioScene() override;

    // Opens a new studio window on History and shows it (the scene's open-window action).
    QMainWindow* openWindow();
    // The open studio window, if any.
    QMainWindow* window() const { return window_; }
    MainView* root() const;
    OnboardingView* sheet() const { return sheet_; }
    ResetOnboardingCommand resetCommand();
    // "Reset Onboarding…": asks, then resets and raises the sheet on the (opened) window.
    void resetOnboarding();
    // The user's Quit (Ctrl+Q in the window or a dialog over it, the menus' Quit Parlane): an unsaved edit on the
    // window's screen is asked about first, with the window brought forward; then the application's quit.
    void quit();

    QAction* checkForUpdatesAction() const { return checkForUpdates_; }
    QAction* resetOnboardingAction() const { return resetOnboarding_; }
    QAction* quitAction() const { return quit_; }

    static constexpr int kDefaultWidth = 920;
    static constexpr int kDefaultHeight = 760;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildMenu(QMainWindow* window);
    void refreshCommands();
    void followOnboarding(bool shown);
    void presentSheet();
    // Keeps the sheet centred on the studio window, which the window manager may place or move after the sheet.
    void centreSheet();
    // Without a tray host a closed window leaves nothing on screen: says once how to get back and how to quit.
    void noticeRunningOn();

    ParlaneApp& app_;
    Services services_;
    // The licence texts the credits have read, kept for every window of the scene.
    LicenseText::Cache licenseTexts_;
    StudioWindowTracker tracker_;
    QPointer<QMainWindow> window_;
    QPointer<OnboardingView> sheet_;
    // The same sheet as a widget: the event filter still hears it while its own destructor has run.
    QPointer<QWidget> sheetWidget_;
    QPointer<QAction> checkForUpdates_;
    QPointer<QAction> resetOnboarding_;
    QPointer<QAction> quit_;
    platform::Connection onboardingShown_;
    platform::Connection openOnboarding_;
    const QObject* receiverWindow_ = nullptr; // the window whose receiver openOnboarding_ is
    // The reset question, which may still be open when the scene goes.
    platform::TaskScope tasks_;
    platform::Lifetime lifetime_;
};

} // namespace parlane
