#pragma once
// What the menu-bar item's menu holds and does: the Accessibility request while the process is not trusted,
// "Open Parlane", the two ways to start a take, the Style picker over the roster, "Settings…" and
// "Quit Parlane". The rows are built afresh each time the menu is about to show. Main thread.

#include "dictation/TakeCommands.h"
#include "model/StyleID.h"

#include <functional>
#include <string>
#include <vector>

namespace parlane {

namespace platform {
class ModelContainer;
} // namespace platform

class StudioWindow;

class MenuBarMenuContent {
public:
    struct Services {
        // The process is trusted for Accessibility; taken as trusted when empty.
        std::function<bool()> isTrusted;
        // "Accessibility permission needed…"; nothing when empty.
        std::function<void()> promptForAccessibility;
        // The take's commands "Start Recording" and "Transcript Only" call; without them those rows do nothing.
        TakeCommands* commands = nullptr;
        // The user's Quit: the studio scene's, which main gives; nothing when empty.
        std::function<void()> quit;
    };

    struct StyleItem {
        StyleID id;
        std::string name;
        friend bool operator==(const StyleItem&, const StyleItem&) = default;
    };

    struct Row {
        enum class Kind { action, separator, stylePicker };
        Kind kind = Kind::action;
        std::string title;
        std::function<void()> action;
    };

    // `openWindow` opens a new studio window; it becomes the opener of `studioWindow` whenever this menu brings the
    // studio up. Keeps `container` and `studioWindow`, which outlive it.
    MenuBarMenuContent(platform::ModelContainer& container, StudioWindow& studioWindow,
                       std::function<void()> openWindow, Services services);
    MenuBarMenuContent(platform::ModelContainer& container, StudioWindow& studioWindow,
                       std::function<void()> openWindow)
        : MenuBarMenuContent(container, studioWindow, std::move(openWindow), Services())
    {
    }

    std::vector<Row> rows();

    void openStudio();
    void startTake(bool transcriptOnly);
    StyleID currentStyleID();
    void setCurrentStyle(const StyleID& id);
    std::vector<StyleItem> styleItems();
    void openSettings();

private:
    platform::ModelContainer& container_;
    StudioWindow& studioWindow_;
    std::function<void()> openWindow_;
    Services services_;
};

} // namespace parlane
