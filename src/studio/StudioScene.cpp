#include "studio/StudioScene.h"

#include "studio/StudioModals.h"

#include "app/ParlaneApp.h"
#include "app/SoftwareUpdates.h"
#include "app/views/OnboardingView.h"
#include "app/views/ResetOnboardingAlert.h"
#include "catalog/CurrentAvailability.h"
#include "catalog/ModelStoreViewModel.h"
#include "dictation/KeyBinds.h"
#include "model/StyleRoster.h"
#include "platform/async/NotificationCenter.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/files/Resources.h"
#include "platform/store/ModelContainer.h"
#include "platform/workspace/WindowCloseRequests.h"
#include "kit/InputStyle.h"
#include "kit/MenuBarKeys.h"
#include "kit/Question.h"
#include "kit/WorkArea.h"

#include <QAction>
#include <QEvent>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QShortcut>
#include <QWindow>

namespace parlane {

StudioScene::StudioScene(ParlaneApp& app, Services services, QObject* parent)
    : QObject(parent), app_(app), services_(std::move(services)), licenseTexts_(app.services().resources.root),
      tracker_(app.services().studioWindow)
{
    onboardingShown_ = app_.showOnboarding().observe([this](const bool& shown) { followOnboarding(shown); });
    connect(&app_.services().updates, &SoftwareUpdates::canCheckForUpdatesChanged, this, &StudioScene::refreshCommands);
}

StudioScene::~StudioScene()
{
    lifetime_.end();
    // Sheet first, then the window hidden while whole: hiding moves the focus, and the screens react to it.
    delete sheet_.data();
    if (window_) {
        window_->hide();
        delete window_.data();
    }
}

MainView* StudioScene::root() const
{
    return window_ ? qobject_cast<MainView*>(window_->centralWidget()) : nullptr;
}

QMainWindow* StudioScene::openWindow()
{
    auto* window = new QMainWindow;
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowTitle(QString());
    MainView::Services rootServices{[this] { openWindow(); }, services_.deck, &app_.defaults(), &licenseTexts_};
    auto* root = new MainView(app_.sharedModelContainer(), app_.services(), std::move(rootServices), window);
    root->installEventFilter(this);
    window->installEventFilter(this);
    window->setCentralWidget(root);
    buildMenu(window);
    // On a small screen the first size is the work area's, down to the window's minimum.
    window->resize(WorkArea::fit({kDefaultWidth, kDefaultHeight}, window->minimumSizeHint(), WorkArea::of(window),
                                 WorkArea::frameOf(window)));

    // One studio window at a time: a new opening replaces the tracked one.
    window_ = window;
    tracker_.track(window);
    openOnboarding_ = platform::NotificationCenter::defaultCenter().addObserver(
        kOpenOnboarding, [this, window](const platform::Notification&) {
            if (window_ == window)
                app_.showOnboarding().set(true);
        });
    receiverWindow_ = window;
    // The receiver goes with its window. Compared as objects: the window is half destroyed by then, and reading
    // it back as a QMainWindow would be undefined.
    connect(window, &QObject::destroyed, this, [this](QObject* gone) {
        if (gone == receiverWindow_) {
            openOnboarding_.disconnect();
            receiverWindow_ = nullptr;
        }
    });
    // The close button of a window a dialog blocks: Qt ignores it, so the window closes with its dialog here.
    new platform::WindowCloseRequests(
        window, [window] { return window->testAttribute(Qt::WA_WState_Created) ? window->winId() : 0; },
        [window = QPointer<QMainWindow>(window)] {
            if (window && window->isVisible())
                window->close();
        });
    window->show();
    if (app_.showOnboarding().get())
        presentSheet();
    return window;
}

bool StudioScene::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Show && !event->spontaneous() && watched == root())
        runLaunchChain(app_, services_.chain);
    if (event->type() == QEvent::Close && watched == window_.data()) {
        // An unsaved edit keeps the window until it is saved or discarded; then the window closes again.
        if (MainView* view = root(); view && view->holdsUnsavedEdit()) {
            event->ignore();
            view->askToLeave([window = window_] {
                if (window)
                    window->close();
            });
            return true;
        }
        // What is open over the window closes as Cancel while the window is whole, never under its own loop.
        StudioModals::of(window_).closeAll();
        noticeRunningOn();
    }
    // The window manager may place the window after the sheet opened, and the sheet grows with its pages.
    const bool windowMoved =
        (event->type() == QEvent::Move || event->type() == QEvent::Resize) && watched == window_.data();
    if (sheetWidget_ && (windowMoved || (event->type() == QEvent::Resize && watched == sheetWidget_.data())))
        centreSheet();
    return QObject::eventFilter(watched, event);
}

void StudioScene::buildMenu(QMainWindow* window)
{
    // The strip and its menu follow the appearance, as the rest of the window does.
    styleMenu(window->menuBar());
    // Alt+P opens it, as Linux programs open theirs by the title's underlined letter.
    QMenu* menu = window->menuBar()->addMenu(QStringLiteral("&Parlane"));
    styleMenu(menu);
    checkForUpdates_ = menu->addAction(QStringLiteral("Check for Updates\u2026"));
    connect(checkForUpdates_, &QAction::triggered, this, [this] {
        SoftwareUpdates& updates = app_.services().updates;
        if (updates.controller())
            updates.checkForUpdates();
    });
    menu->addSeparator();
    resetOnboarding_ = menu->addAction(QStringLiteral("Reset Onboarding\u2026"));
    connect(resetOnboarding_, &QAction::triggered, this, &StudioScene::resetOnboarding);
    menu->addSeparator();
    quit_ = menu->addAction(QStringLiteral("Quit Parlane"));
    quit_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    quit_->setShortcutContext(Qt::ApplicationShortcut);
    // Also while a dialog blocks the window (the onboarding sheet, a notice).
    StudioModals::of(window).keepReachable(quit_);
    // The application's own quit, which awaits the work under way; not QApplication::quit(), which only asks the
    // windows to close.
    connect(quit_, &QAction::triggered, this, &StudioScene::quit);
    connect(menu, &QMenu::aboutToShow, this, &StudioScene::refreshCommands);
    refreshCommands();
    addMenuBarKeys(window);
}

void StudioScene::refreshCommands()
{
    if (!checkForUpdates_)
        return;
    SoftwareUpdates& updates = app_.services().updates;
    checkForUpdates_->setEnabled(updates.controller() != nullptr && updates.canCheckForUpdates());
}

ResetOnboardingCommand StudioScene::resetCommand()
{
    // The opener outlives the question, and may outlive the scene.
    return ResetOnboardingCommand{app_.sharedModelContainer(), app_.showOnboarding(), app_.services().studioWindow,
                                  [this, guard = lifetime_.guard()] {
                                      if (guard)
                                          openWindow();
                                  }};
}

void StudioScene::resetOnboarding()
{
    auto confirm = services_.confirmReset ? services_.confirmReset
                                          : std::function<QCoro::Task<bool>(QWidget*, std::stop_token)>(
                                                [](QWidget* parent, std::stop_token stop) {
                                                    return confirmResetOnboarding(parent, std::move(stop));
                                                });
    QPointer<QMainWindow> parent = window_;
    // A quit stops the task: the question closes as Cancel then, and the quit does not wait for an answer.
    app_.tasks().keep(tasks_.start([command = resetCommand(), confirm, parent](std::stop_token stop) {
        std::function<QCoro::Task<bool>()> ask = [confirm, parent, stop] { return confirm(parent.data(), stop); };
        return command.perform(std::move(ask));
    }));
}

void StudioScene::quit()
{
    MainView* view = root();
    if (!view || !view->holdsUnsavedEdit()) {
        app_.quitApplication();
        return;
    }
    // The question opens over the window: a quit from the tray may find it behind others or minimised.
    app_.services().studioWindow.bringForward();
    view->askToLeave([this] { app_.quitApplication(); });
}

void StudioScene::followOnboarding(bool shown)
{
    if (shown) {
        presentSheet();
    } else if (sheet_) {
        sheet_->dismiss();
    }
}

void StudioScene::presentSheet()
{
    if (sheet_ || !window_)
        return;
    const AppServices& app = app_.services();
    OnboardingServices onboarding = services_.onboarding
        ? services_.onboarding()
        : OnboardingServices::application(app.permissions, app.keys, app.systemSettings,
                                          app.registry.systemEngines().transcriber);
    onboarding.tasks = &app.tasks;
    if (!onboarding.trayShown)
        onboarding.trayShown = [&behaviors = app.behaviors] { return behaviors.desktopShowsTray(); };
    sheet_ = new OnboardingView(app_.sharedModelContainer().mainContext(), app.modelStore, app.hotKeys, app.coordinator,
                                std::move(onboarding), window_);
    sheetWidget_ = sheet_.data();
    connect(sheet_, &OnboardingView::closed, this, [this, sheet = sheet_.data()] {
        if (sheet_ == sheet) {
            sheet_ = nullptr;
            sheetWidget_ = nullptr;
        }
        sheet->deleteLater();
        app_.showOnboarding().set(false);
    });
    // Its close button closes the studio window with it, as the window's own does; onboarding comes back with the
    // window, as it is not complete.
    connect(sheet_, &OnboardingView::closeRequested, this, [this] {
        if (window_)
            window_->close();
    });
    sheet_->installEventFilter(this);
    StudioModals::of(window_).present(sheet_, StudioModals::Rank::sheet, [this, sheet = sheet_.data()] {
        if (!window_)
            return;
        // Transient for the studio window, so that the window manager keeps it above the window it blocks.
        window_->winId();
        sheet->winId();
        if (QWindow* handle = sheet->windowHandle())
            handle->setTransientParent(window_->windowHandle());
        sheet->open();
        centreSheet();
        // Once more after the window system has placed a window that is only now being shown.
        QMetaObject::invokeMethod(this, &StudioScene::centreSheet, Qt::QueuedConnection);
    });
}

void StudioScene::noticeRunningOn()
{
    const bool tray = services_.trayAvailable ? services_.trayAvailable() : app_.behaviors().desktopShowsTray();
    platform::UserDefaults& defaults = app_.defaults();
    if (tray || defaults.boolForKey(kRunningOnNoticeShownKey))
        return;
    defaults.set(kRunningOnNoticeShownKey, true);
    const std::string chord = startDictationShortcutLabel(app_.services().hotKeys);
    const auto preferences = fetchPreferences(app_.sharedModelContainer());
    std::string message = "Parlane keeps running without a window, so your key binds still work.";
    if (!dictationCanStart(preferences.get(), app_.services().registry))
        message += std::string(" ") + kNoSpeechEngineHere;
    else if (!chord.empty())
        message += " Press " + chord + " to start dictation.";
    message += " To get this window back, start Parlane again. To quit, press Ctrl+Q here, or start Parlane again "
               "and press Ctrl+Q in its window.";
    QMessageBox* notice = openNotice(nullptr, QStringLiteral("Parlane is still running"), QString::fromStdString(message));
    // No window of ours is left to take the quit's shortcut: the notice takes it.
    auto* quit = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q), notice);
    quit->setContext(Qt::WindowShortcut);
    connect(quit, &QShortcut::activated, this, &StudioScene::quit);
}

void StudioScene::centreSheet()
{
    if (!sheetWidget_ || !window_)
        return;
    // Client areas: the sheet's frame is not known before the window manager has framed it. Over a window taller
    // than the screen, the sheet moves up into view.
    QRect placed(QPoint(), sheetWidget_->size());
    placed.moveCenter(window_->geometry().center());
    placed = WorkArea::keepInside(placed, WorkArea::of(window_), WorkArea::frameOf(sheetWidget_));
    if (placed != sheetWidget_->geometry())
        sheetWidget_->setGeometry(placed);
}

} // namespace parlane
