#pragma once
// The studio window's root: the capture deck (full on History, compact elsewhere) above a row of the icon rail,
// a hairline and the selected screen. It owns the selection, builds each screen afresh from its initial state
// whenever it is selected (leaving a screen destroys its widget and model), asks a screen holding an unsaved edit
// before it goes, follows "parlane.showStudioScreen", leaves its open-window action with StudioWindow and takes
// the pending screen each time it comes on screen, and carries the start-up notices. A keyboard focus that went
// with the screen or deck it replaced lands in the screen it shows.

#include "app/AppServices.h"
#include "app/StudioScreen.h"
#include "platform/async/Signal.h"
#include "studio/CaptureDeckModel.h"

#include <QWidget>

#include <functional>

class QHBoxLayout;
class QVBoxLayout;

namespace parlane {

namespace platform {
class UserDefaults;
}

namespace LicenseText {
class Cache;
}

class CaptureDeck;
class IconRail;
class RecordingCoordinator;

class MainView : public QWidget {
    Q_OBJECT
public:
    struct Services {
        // Opens a studio window (the scene's window "main"); left with StudioWindow as its opener.
        std::function<void()> openWindow;
        CaptureDeckModel::Services deck;
        // Where the start-up notices keep their marks until answered; never null.
        platform::UserDefaults* defaults = nullptr;
        // The licence texts the credits have read, kept by the scene across windows; never null.
        LicenseText::Cache* licenseTexts = nullptr;
    };

    // Keeps the container and the application's services, which outlive it.
    MainView(platform::ModelContainer& container, const AppServices& app, Services services, QWidget* parent = nullptr);
    ~MainView() override;

    StudioScreen screen() const { return screen_; }
    // Another screen, once the one shown may go (see askToLeave); the same one changes nothing.
    void setScreen(StudioScreen screen);

    // Whether the screen shown holds an edit that leaving it would drop.
    bool holdsUnsavedEdit() const;
    // Runs `go` at once when the screen shown holds no unsaved edit; otherwise asks "Save changes to …?" and runs it
    // a turn after a Save that held or a Discard, never after Cancel. Whatever would take the screen away (another
    // screen, closing the window, quitting) comes through here.
    void askToLeave(std::function<void()> go);

    CaptureDeck* deck() const { return deck_; }
    IconRail* rail() const { return rail_; }
    // The routed screen's widget.
    QWidget* screenView() const { return screenView_; }

    static constexpr int kMinimumWidth = 920;
    static constexpr int kMinimumHeight = 620;

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    // Shows `screen`; a screen that comes by the user's asking is said by its name.
    void switchTo(StudioScreen screen, bool announce);
    void route();
    // Gives the window's focus to the screen shown, when what held it went with the screen or deck before.
    void landFocus();
    void placeDeck();
    void showScreenRequested(const QVariantMap& userInfo);

    platform::ModelContainer& container_;
    AppServices app_;
    Services services_;
    RecordingCoordinator& coordinator_;
    StudioScreen screen_ = StudioScreen::history;
    QVBoxLayout* column_;
    QHBoxLayout* row_;
    CaptureDeck* deck_ = nullptr;
    IconRail* rail_;
    QWidget* screenView_ = nullptr;
    platform::Connection showScreen_;
};

} // namespace parlane
